/*
 * Keeps one open backend input per MIDI port present: start asks for access, opens every port
 * listed and then polls the list every kPortPollMs, closing vanished ports and opening new ones.
 * Each port's callback runs on the backend's thread and only posts into inbox_, which hands the
 * message on to the UI thread. ports_ is the list of names that start, poll and the destructor all
 * walk.
 */
#include "input/MidiInput.h"

#include <QtGlobal>

#include <algorithm>

namespace lido {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

MidiInput::MidiInput(Scheduler& scheduler, std::unique_ptr<MidiBackend> backend, MessageHandler onMessage,
                     StatusHandler showStatus)
    : scheduler_(scheduler),
      inbox_(std::move(onMessage)),
      backend_(std::move(backend)),
      showStatus_(std::move(showStatus)) {}

MidiInput::~MidiInput() {
    scheduler_.clearTimeout(pollTimer_);
    // No callback may post into the inbox once it is gone.
    if (backend_)
        for (const std::string& port : ports_) backend_->closeInput(port);
}

QString MidiInput::connectedText(size_t count) {
    // A count of 1 gives "(1 device)" and 2 gives "(2 devices)".
    return QString("MIDI controller connected (%1 device%2)").arg(count).arg(count > 1 ? "s" : "");
}

QString MidiInput::disconnectedText() { return QStringLiteral("MIDI controller disconnected"); }

void MidiInput::start() {
    // A null backend yields the default AccessResult, Unavailable, so it is treated as a system
    // without MIDI.
    const MidiBackend::AccessResult result = backend_ ? backend_->requestAccess() : MidiBackend::AccessResult{};
    if (result.access == MidiBackend::Access::Unavailable) {
        qInfo("Web MIDI API not available");
        return;
    }
    if (result.access == MidiBackend::Access::Denied) {
        qWarning("MIDI access denied: %s", result.error.c_str());
        return;
    }
    for (const std::string& port : backend_->inputPorts()) {
        if (contains(ports_, port)) continue;
        ports_.push_back(port);
        attach(port);
    }
    if (!ports_.empty()) {
        qInfo("MIDI: %zu device(s) connected", ports_.size());
        showStatus_(connectedText(ports_.size()));
    }
    // Only a granted start schedules polling; after Unavailable or Denied the port list is never
    // read again.
    pollTimer_ = scheduler_.setInterval(kPortPollMs, [this] { poll(); });
}

void MidiInput::attach(const std::string& port) {
    std::string error;
    // The backend's delta is ignored because the inbox stamps its own arrival time. A failed open
    // is only logged; the port stays in ports_, so poll does not try it again while it remains
    // listed.
    const bool opened = backend_->openInput(
        port, [this](const uint8_t* bytes, size_t size, double) { inbox_.post(bytes, size); }, error);
    if (!opened) qWarning("MIDI: cannot listen to %s: %s", port.c_str(), error.c_str());
}

void MidiInput::poll() {
    const std::vector<std::string> present = backend_->inputPorts();
    bool changed = false;
    // Vanished ports are closed and erased first, then new ones are appended, so ports_ keeps the
    // order of discovery.
    for (auto it = ports_.begin(); it != ports_.end();) {
        if (contains(present, *it)) {
            ++it;
            continue;
        }
        backend_->closeInput(*it);
        qInfo("MIDI device disconnected: %s", it->c_str());
        it = ports_.erase(it);
        changed = true;
    }
    for (const std::string& port : present) {
        if (contains(ports_, port)) continue;
        qInfo("MIDI device connected: %s", port.c_str());
        ports_.push_back(port);
        attach(port);
        changed = true;
    }
    if (changed) showStatus_(ports_.empty() ? disconnectedText() : connectedText(ports_.size()));
}

}  // namespace lido
