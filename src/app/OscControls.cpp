/*
 * Binds the OSC switch and the host and port fields to an OscOut, storing each setting. attach
 * restores them and binds the handlers. From start on, every change of switch, host or port goes
 * through applyTarget: it ends held notes and clears the target, then sets a new one. A numeric
 * address is used at once; a name goes through a lookup first. held_ records the notes sent on, so
 * they can be ended.
 */
#include "app/OscControls.h"

#include "app/StoredSettings.h"
#include "input/NetworkPolicy.h"

namespace lido {
namespace {

// A stored host longer than this is not restored, and a typed one is cut to this length.
constexpr int kLongestHost = 253;

}  // namespace

OscControls::OscControls(ui::Document document, Scheduler& scheduler, StoredSettings& stored)
    : doc_(document), stored_(stored), osc_(scheduler) {}

OscControls::~OscControls() {
    lookup_.abort();
    releaseNotes();
}

void OscControls::attach() {
    on_ = stored_.stored(StoredSettings::kOscOutKey) == QLatin1String("1");
    const QString host = stored_.stored(StoredSettings::kOscHostKey).trimmed();
    if (!host.isEmpty() && host.size() <= kLongestHost) host_ = host;
    bool ok = false;
    const int port = stored_.stored(StoredSettings::kOscPortKey).toInt(&ok);
    // A non-numeric port, or one outside 1–65535, keeps the default.
    if (ok && port >= 1 && port <= 65535) port_ = port;

    ui::Element toggle = doc_.byId("osc-out");
    toggle.setChecked(on_);
    toggle.toggleClass("active", on_);
    toggle.onClick([this] { setOn(!on_); });
    ui::Element hostField = doc_.byId("osc-host");
    hostField.setValue(host_);
    hostField.onChange([this, hostField]() mutable {
        const QString host = hostField.value().trimmed();
        // An empty or unchanged host puts the current value back in the field and does nothing
        // else.
        if (host.isEmpty() || host == host_) {
            hostField.setValue(host_);
            return;
        }
        host_ = host.left(kLongestHost);
        stored_.store(StoredSettings::kOscHostKey, host_);
        applyTarget();
    });
    ui::Element portField = doc_.byId("osc-port");
    portField.setValue(QString::number(port_));
    portField.onChange([this, portField]() mutable {
        bool valid = false;
        const int port = portField.value().toInt(&valid);
        if (!valid || port < 1 || port > 65535 || port == port_) {
            portField.setValue(QString::number(port_));
            return;
        }
        port_ = port;
        stored_.store(StoredSettings::kOscPortKey, QString::number(port_));
        applyTarget();
    });
}

void OscControls::start() {
    started_ = true;
    applyTarget();
}

void OscControls::setOn(bool on) {
    ui::Element toggle = doc_.byId("osc-out");
    toggle.setChecked(on);
    toggle.toggleClass("active", on);
    if (on == on_) return;
    on_ = on;
    stored_.store(StoredSettings::kOscOutKey, on ? QStringLiteral("1") : QStringLiteral("0"));
    applyTarget();
}

void OscControls::applyTarget() {
    // Each call starts from nothing: the pending lookup is aborted, notes on the old target are
    // ended, and the target and its text are cleared.
    lookup_.abort();
    releaseNotes();
    osc_.clearTarget();
    target_.clear();
    // Before start nothing is logged or sent; after start, turning off, or editing while off, logs
    // "off".
    if (!on_ || !started_) {
        if (!on_ && started_) qInfo("OSC out: off");
        return;
    }
    if (const std::optional<QString> literal = HostLookup::numericAddress(host_)) {
        useAddress(*literal, host_);
        return;
    }
    // A name is looked up once, off the UI thread; sending waits for it.
    const QString host = host_;
    lookup_.lookup(host, [this, host](const HostLookup::Answer& answer) {
        // Answers for a host that has since been replaced, or that arrive after OSC was turned
        // off, are ignored.
        if (host != host_ || !on_) return;
        if (!answer.error.isEmpty()) {
            qWarning("OSC out: cannot resolve the host \"%s\" (%s); nothing is sent until the host is changed",
                     qPrintable(host), qPrintable(answer.error));
            return;
        }
        // IPv4 first: most patching environments listen there.
        QString chosen = answer.addresses.constFirst();
        for (const QString& a : answer.addresses)
            if (!a.contains(QLatin1Char(':'))) {
                chosen = a;
                break;
            }
        useAddress(chosen, host);
    });
}

void OscControls::useAddress(const QString& address, const QString& host) {
    // The policy check comes before setTarget, so a refused address never becomes the target.
    const NetworkPolicy::Decision decision = NetworkPolicy::checkOscTarget(address, port_);
    if (!decision.allowed) {
        qWarning("OSC out: %s", qPrintable(decision.reason));
        return;
    }
    std::string error;
    if (!osc_.setTarget(address.toStdString(), port_, error)) {
        qWarning("OSC out: cannot send to %s: %s", qPrintable(host), error.c_str());
        return;
    }
    target_ = (address.contains(QLatin1Char(':')) ? "[" + address + "]" : address) + ":" + QString::number(port_);
    if (host == address) qInfo("OSC out: sending to %s", qPrintable(target_));
    else qInfo("OSC out: sending to %s (%s)", qPrintable(target_), qPrintable(host));
}

void OscControls::expression(double value) { osc_.sendExpression(value); }

void OscControls::lidAngle(double degrees) { osc_.sendLidAngle(degrees); }

// Without a target nothing is sent or remembered, so a later noteOff for the note sends nothing.
void OscControls::noteOn(const std::string& note, int number, double velocity) {
    if (!osc_.hasTarget()) return;
    osc_.sendNote(note, number, velocity);
    held_.insert({note, number});
}

void OscControls::noteOff(const std::string& note, int number) {
    // Only notes still in held_ get an off, so a repeated noteOff sends nothing.
    if (held_.erase({note, number}) == 0) return;
    osc_.sendNote(note, number, 0);
}

void OscControls::releaseNotes() {
    // held_ is emptied before sending, so the loop runs over a detached set; each off is sent as
    // velocity 0.
    for (const auto& [note, number] : std::exchange(held_, {})) osc_.sendNote(note, number, 0);
}

}  // namespace lido
