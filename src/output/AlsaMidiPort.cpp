/*
 * Sends MIDI out through RtMidi's ALSA backend. A watcher client, created once on first use, lists
 * the sequencer's ports for destinations(); open() creates a separate client per connection and
 * either publishes a virtual port or connects to the destination matched by name. Port names are
 * compared without RtMidi's trailing client:port numbers, and each client reports errors into a
 * member string: watcherError_ for the watcher, outError_ for the output client.
 */
#include "output/AlsaMidiPort.h"

#include <RtMidi.h>

#include "output/RtMidiErrors.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace lido {
namespace {

std::unique_ptr<RtMidiOut> newClient(const std::string& name, std::string& error) {
    try {
        // A failure while creating the client is caught and its message returned in error;
        // afterwards errors reach the callback with error as its data, so that string must outlive
        // the client.
        auto client = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, name);
        client->setErrorCallback(keepRtMidiError, &error);
        return client;
    } catch (const RtMidiError& e) {
        error = e.getMessage();
        return nullptr;
    }
}

}  // namespace

AlsaMidiPort::AlsaMidiPort(std::string clientName, std::string portName)
    : clientName_(std::move(clientName)), portName_(std::move(portName)) {}

AlsaMidiPort::~AlsaMidiPort() { close(); }

bool AlsaMidiPort::available() {
    // The first call decides: its result, a client or none, is kept for every later call.
    if (looked_) return static_cast<bool>(watcher_);
    looked_ = true;
    std::error_code ignored;
    // The error_code keeps exists() from throwing.
    if (!rtMidiHasAlsa() || !std::filesystem::exists(kSequencerDevice, ignored)) return false;
    watcher_ = newClient(clientName_, watcherError_);
    return static_cast<bool>(watcher_);
}

std::string AlsaMidiPort::withoutNumbers(const std::string& name) {
    // RtMidi appends " CLIENT:PORT" to the sequencer's own names.
    const size_t space = name.rfind(' ');
    if (space == std::string::npos) return name;
    const std::string tail = name.substr(space + 1);
    const size_t colon = tail.find(':');
    const auto digits = [](const std::string& s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    // For example "Synth 128:0" becomes "Synth", while "Synth 2" or "A B:x" stay whole.
    if (colon == std::string::npos || !digits(tail.substr(0, colon)) || !digits(tail.substr(colon + 1))) return name;
    return name.substr(0, space);
}

std::vector<std::string> AlsaMidiPort::rawNames() {
    std::vector<std::string> names;
    if (!available()) return names;
    const unsigned count = watcher_->getPortCount();
    for (unsigned i = 0; i < count; ++i) names.push_back(watcher_->getPortName(i));
    return names;
}

std::vector<std::string> AlsaMidiPort::destinations() {
    std::vector<std::string> names;
    const std::string ours = clientName_ + ":";
    for (const std::string& raw : rawNames()) {
        std::string name = withoutNumbers(raw);
        // Ports whose name begins with our client name and a colon are our own and left out; a
        // name several ports share is listed once, in first-seen order.
        if (name.empty() || name.rfind(ours, 0) == 0) continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

bool AlsaMidiPort::hasDestination(const std::string& name) {
    // Lists the ports anew on every call.
    const std::vector<std::string> present = destinations();
    return std::find(present.begin(), present.end(), name) != present.end();
}

bool AlsaMidiPort::open(const std::string& destination, std::string& error) {
    // Any open port is closed first, so a failed open leaves none open.
    close();
    if (!available()) {
        error = "no ALSA sequencer on this machine";
        return false;
    }
    outError_.clear();
    auto out = newClient(clientName_, outError_);
    if (!out) {
        error = outError_;
        return false;
    }
    if (destination.empty()) {
        out->openVirtualPort(portName_);
    } else {
        // This client numbers the ports itself: find the destination by name.
        const unsigned count = out->getPortCount();
        unsigned index = count;
        // The loop stops at the first match; index stays at count when none matches.
        for (unsigned i = 0; i < count && index == count; ++i)
            if (withoutNumbers(out->getPortName(i)) == destination) index = i;
        if (index == count) {
            error = destination + " is gone";
            return false;
        }
        out->openPort(index, portName_);
    }
    // RtMidi counts only connected ports as open; a virtual one has only no error.
    const bool opened = destination.empty() ? outError_.empty() : out->isPortOpen();
    if (!opened) {
        error = outError_.empty() ? "the port could not be opened" : outError_;
        return false;
    }
    // out_ is set only on success; a client that failed is destroyed on return.
    out_ = std::move(out);
    return true;
}

void AlsaMidiPort::close() {
    if (!out_) return;
    out_->closePort();
    out_.reset();
}

bool AlsaMidiPort::send(const uint8_t* bytes, size_t size) {
    if (!out_) return false;
    // true means the bytes were handed to the client; errors it reports go to outError_.
    out_->sendMessage(bytes, size);
    return true;
}

}  // namespace lido
