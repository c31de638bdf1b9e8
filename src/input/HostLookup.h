#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lido {

// Looks a host name up with the system's resolver on a thread of its own and
// hands the answer to the thread that asked, through its event loop. A new
// lookup or an abort forgets the one before: its answer is never delivered.
class HostLookup {
public:
    struct Answer {
        QStringList addresses;  // numeric, in the resolver's order, each once
        QString error;          // empty when the name was found
    };
    using Done = std::function<void(const Answer&)>;

    HostLookup();
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    void lookup(const QString& host, Done done);
    void abort();
    bool pending() const { return request_ != nullptr; }

    // The usual text of a numeric IPv4 or IPv6 address ("127.1" is
    // "127.0.0.1"), or nothing for anything else. Never asks the resolver.
    static std::optional<QString> numericAddress(const QString& host);

private:
    struct Request;
    std::shared_ptr<Request> request_;
    QObject context_;
};

}  // namespace lido
