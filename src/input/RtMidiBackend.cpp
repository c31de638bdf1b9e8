/*
 * Implements MidiBackend on RtMidi's ALSA API. requestAccess creates watcher_, a client used only
 * to list ports. openInput creates a separate RtMidiIn client for each opened port and keeps it in
 * inputs_ by name, as an OpenInput that carries the callback and the client's last error. RtMidi
 * calls OpenInput::deliver on its own thread; closeInput and the destructor close ports before
 * their clients are destroyed.
 */
#include "input/RtMidiBackend.h"

#include <RtMidi.h>

#include "output/RtMidiErrors.h"

#include <QtGlobal>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace lido {
namespace {

constexpr const char* kClientName = "Lidophone";
constexpr const char* kInputPortName = "Lidophone Input";

}  // namespace

struct RtMidiBackend::OpenInput {
    std::unique_ptr<RtMidiIn> in;
    MessageCallback callback;
    std::string lastError;

    // userData is the OpenInput itself, heap-allocated so its address does not change when it
    // moves into inputs_; empty messages are not passed on.
    static void deliver(double deltaSeconds, std::vector<unsigned char>* message, void* userData) {
        if (!message || message->empty()) return;
        static_cast<OpenInput*>(userData)->callback(message->data(), message->size(), deltaSeconds);
    }
};

RtMidiBackend::RtMidiBackend() = default;

RtMidiBackend::~RtMidiBackend() {
    // Each client's thread stops when its port closes.
    for (auto& [port, input] : inputs_) input->in->closePort();
}

MidiBackend::AccessResult RtMidiBackend::requestAccess() {
    // After a first success, repeat calls grant access at once without making a new client.
    if (watcher_) return {Access::Granted, {}};
    std::error_code ignored;
    // If this RtMidi has no ALSA support or there is no sequencer device, the result is
    // Unavailable rather than Denied.
    if (!rtMidiHasAlsa() || !std::filesystem::exists(kSequencerDevice, ignored)) return {Access::Unavailable, {}};
    try {
        watcher_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName);
    } catch (const RtMidiError& e) {
        return {Access::Denied, e.getMessage()};
    }
    watcher_->setErrorCallback(keepRtMidiError, &watcherError_);
    return {Access::Granted, {}};
}

std::vector<std::string> RtMidiBackend::inputPorts() {
    std::vector<std::string> names;
    if (!watcher_) return names;
    // Lidophone's own MIDI out (a client of the same name) is no input: its
    // notes would come straight back in.
    const std::string ours = std::string(kClientName) + ":";
    const unsigned count = watcher_->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        std::string name = watcher_->getPortName(i);
        // rfind at position 0 is a prefix test, so names beginning "Lidophone:" are skipped.
        if (name.rfind(ours, 0) == 0) continue;
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

bool RtMidiBackend::openInput(const std::string& port, MessageCallback callback, std::string& error) {
    if (!watcher_) {
        error = "no MIDI access";
        return false;
    }
    // Opening a port that is already open first closes and replaces it.
    closeInput(port);
    auto input = std::make_unique<OpenInput>();
    input->callback = std::move(callback);
    try {
        input->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName);
    } catch (const RtMidiError& e) {
        error = e.getMessage();
        return false;
    }
    input->in->setErrorCallback(keepRtMidiError, &input->lastError);
    // This client numbers the ports itself: find the port by name in its list.
    const unsigned count = input->in->getPortCount();
    unsigned index = count;
    // The loop stops at the first matching name; index == count afterwards means there was no
    // match.
    for (unsigned i = 0; i < count && index == count; ++i)
        if (input->in->getPortName(i) == port) index = i;
    if (index == count) {
        error = "the port is gone";
        return false;
    }
    // The callback is registered before openPort, so the port's first messages already go to
    // deliver.
    input->in->setCallback(&OpenInput::deliver, input.get());
    input->in->openPort(index, kInputPortName);
    if (!input->in->isPortOpen()) {
        // The message captured through the error callback is preferred; otherwise a generic reason
        // is given.
        error = input->lastError.empty() ? "the port could not be opened" : input->lastError;
        return false;
    }
    inputs_[port] = std::move(input);
    return true;
}

void RtMidiBackend::closeInput(const std::string& port) {
    const auto it = inputs_.find(port);
    if (it == inputs_.end()) return;
    it->second->in->closePort();
    inputs_.erase(it);
}

std::unique_ptr<MidiBackend> createSystemMidiBackend() { return std::make_unique<RtMidiBackend>(); }

}  // namespace lido
