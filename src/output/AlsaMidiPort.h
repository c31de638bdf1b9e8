#pragma once

#include <memory>
#include <string>
#include <vector>

class RtMidiOut;

namespace lido {

// One MIDI output port of this program on the ALSA sequencer, through
// RtMidi: a virtual port other programs subscribe to, or a port connected
// to another program's or a device's input. Destinations are named without
// ALSA's client and port numbers ("USB Keys:USB Keys MIDI 1"), which change
// when a device is plugged in again. The ports of this program's own clients
// are never destinations: sending there would come back in as MIDI input.
class AlsaMidiPort {
public:
    static constexpr const char* kSequencerDevice = "/dev/snd/seq";

    AlsaMidiPort(std::string clientName, std::string portName);
    ~AlsaMidiPort();
    AlsaMidiPort(const AlsaMidiPort&) = delete;
    AlsaMidiPort& operator=(const AlsaMidiPort&) = delete;

    // Whether this machine has a sequencer this program may use (looked at
    // once; the sequencer does not come and go).
    bool available();

    std::vector<std::string> destinations();
    bool hasDestination(const std::string& name);

    // Opens the virtual port (empty destination) or a port connected to the
    // destination. False, with the reason, when it cannot.
    bool open(const std::string& destination, std::string& error);
    bool isOpen() const { return static_cast<bool>(out_); }
    void close();
    bool send(const uint8_t* bytes, size_t size);

    // "Client:Port 128:0" → "Client:Port".
    static std::string withoutNumbers(const std::string& rtMidiName);

private:
    std::vector<std::string> rawNames();

    std::string clientName_;
    std::string portName_;
    bool looked_ = false;
    std::string watcherError_;
    std::unique_ptr<RtMidiOut> watcher_;
    std::string outError_;
    std::unique_ptr<RtMidiOut> out_;
};

}  // namespace lido
