#pragma once

#include <QObject>
#include <QString>

#include <set>
#include <string>

#include "input/HostLookup.h"
#include "output/OscOut.h"
#include "time/Scheduler.h"
#include "ui/Document.h"

namespace lido {

class StoredSettings;

// OSC out on screen: the switch `osc-out` (off by default) and the fields
// `osc-host` (127.0.0.1 by default) and `osc-port` (9000), all stored. The
// host is resolved once each time it is set or OSC is turned on, never on
// the sending path; a host that cannot be resolved is said on the console
// and nothing is sent until it changes.
// (A QObject only to own the host look-ups it waits for.)
class OscControls : public QObject {
public:
    static constexpr const char* kDefaultHost = "127.0.0.1";
    static constexpr int kDefaultPort = 9000;

    OscControls(ui::Document document, Scheduler& scheduler, StoredSettings& stored);
    ~OscControls() override;

    // Restores the stored settings into the controls and binds them.
    void attach();
    // From the start button on, OSC goes out when it is on.
    void start();

    void expression(double value);
    void lidAngle(double degrees);
    void noteOn(const std::string& note, int number, double velocity);
    void noteOff(const std::string& note, int number);
    // Note-offs for every note sent on and not yet off.
    void releaseNotes();

    bool on() const { return on_; }
    bool sending() const { return osc_.hasTarget(); }
    // Where it sends, as "address:port" once resolved; empty otherwise.
    const QString& target() const { return target_; }

private:
    void setOn(bool on);
    void applyTarget();
    void useAddress(const QString& address, const QString& host);

    ui::Document doc_;
    StoredSettings& stored_;
    OscOut osc_;
    bool on_ = false;
    bool started_ = false;
    QString host_ = QString::fromLatin1(kDefaultHost);
    int port_ = kDefaultPort;
    QString target_;
    HostLookup lookup_;
    std::set<std::pair<std::string, int>> held_;
};

}  // namespace lido
