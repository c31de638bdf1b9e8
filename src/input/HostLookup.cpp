/*
 * Runs getaddrinfo on a detached thread and posts the answer back through a queued call on
 * context_, which lives on the asker's thread. The running thread and the lookup share one
 * Request: its mutex guards context and done, and a null context marks the request as forgotten.
 * abort and each new lookup clear that context under the lock. Both the worker and the posted call
 * check it before going on, so a forgotten answer is dropped.
 */
#include "input/HostLookup.h"

#include <QUrl>

#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

namespace lido {

// Shared by the lookup and its thread, so it outlives whichever of them lets go last.
struct HostLookup::Request {
    std::mutex mutex;
    QObject* context = nullptr;  // null once forgotten
    Done done;
};

namespace {

QString numericText(const sockaddr* address, socklen_t length) {
    char text[NI_MAXHOST];
    if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return {};
    return QString::fromLatin1(text);
}

// Datagram hints keep getaddrinfo from listing each address once per socket type. A missing or
// unresolvable name reads "Host not found"; other resolver errors keep gai_strerror's text.
HostLookup::Answer resolve(const QByteArray& aceHost) {
    HostLookup::Answer answer;
    if (aceHost.isEmpty()) {
        answer.error = QStringLiteral("Invalid hostname");
        return answer;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(aceHost.constData(), nullptr, &hints, &found);
    if (result != 0) {
        answer.error = result == EAI_NONAME || result == EAI_FAIL || result == EAI_NODATA
                           ? QStringLiteral("Host not found")
                           : QString::fromLocal8Bit(gai_strerror(result));
        return answer;
    }
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const QString text = numericText(a->ai_addr, a->ai_addrlen);
        // Addresses that getnameinfo cannot format are skipped, and repeats keep only their first
        // place.
        if (!text.isEmpty() && !answer.addresses.contains(text)) answer.addresses << text;
    }
    freeaddrinfo(found);
    // A name that resolved but yielded no usable text still counts as not found.
    if (answer.addresses.isEmpty()) answer.error = QStringLiteral("Host not found");
    return answer;
}

}  // namespace

HostLookup::HostLookup() = default;

HostLookup::~HostLookup() { abort(); }

void HostLookup::lookup(const QString& host, Done done) {
    // Forgets the earlier request first, so only the newest answer can reach its handler.
    abort();
    auto request = std::make_shared<Request>();
    request->context = &context_;
    request->done = std::move(done);
    request_ = request;
    // The resolver may take seconds; the thread outlives a forgotten request
    // and then only drops its answer.
    std::thread([this, request, ace = QUrl::toAce(host)] {
        Answer answer = resolve(ace);
        const std::lock_guard lock(request->mutex);
        // The lock is held across the post, so abort cannot forget the request between this check
        // and the queued call.
        if (!request->context) return;
        // Posted while the asker cannot forget the request: its context is alive.
        QMetaObject::invokeMethod(request->context, [this, request, answer = std::move(answer)] {
            // Delivered to the context, so this lookup still exists.
            if (request_ == request) request_.reset();
            Done done;
            {
                const std::lock_guard lock(request->mutex);
                // An abort may have run after the post, so forgetting is checked again here.
                if (!request->context) return;
                request->context = nullptr;
                done = std::move(request->done);
            }
            // Runs outside the lock and after request_ is cleared, so done may start a new lookup
            // on this object.
            done(answer);
        }, Qt::QueuedConnection);
    }).detach();
}

void HostLookup::abort() {
    if (!request_) return;
    {
        const std::lock_guard lock(request_->mutex);
        request_->context = nullptr;
        // Dropping done here releases whatever it captured without waiting for the thread to
        // finish.
        request_->done = nullptr;
    }
    request_.reset();
}

// AI_NUMERICHOST makes getaddrinfo accept only address literals, and the first entry's numeric
// text is returned.
std::optional<QString> HostLookup::numericAddress(const QString& host) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.isEmpty() || getaddrinfo(host.toLatin1().constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    QString text = numericText(found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace lido
