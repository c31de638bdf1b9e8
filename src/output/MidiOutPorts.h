#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lido {

// The MIDI outputs of the system as the MIDI OUT selector offers them: this
// program's own virtual port ("virtual"), which other programs connect to,
// and the inputs of other programs and devices, each with a value to choose
// it by and a label. One port is open at a time; the one chosen is kept
// when it goes away and opened again when it comes back. Every call comes
// from one thread.
class MidiOutPorts {
public:
    static constexpr const char* kVirtual = "virtual";

    struct Destination {
        std::string value;
        std::string label;
        bool operator==(const Destination&) const = default;
    };
    // What `check` found since the last look.
    enum class Change {
        None,
        Lost,      // the open port can no longer deliver
        Returned,  // the chosen port delivers again (or at last)
    };

    virtual ~MidiOutPorts() = default;

    // The destinations present now, in a steady order.
    virtual std::vector<Destination> destinations() = 0;
    // Chooses "virtual" or a destination's value and opens it. False, with
    // the reason, when it cannot be opened now; it stays chosen, and `check`
    // reports Returned once it opens.
    virtual bool open(const std::string& value, std::string& error) = 0;
    // Lets the chosen port go, once what was sent has left.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Looks at the chosen port again (once a second).
    virtual Change check() = 0;
    // Sends one message to the open port; nothing when none is.
    virtual void send(const uint8_t* bytes, size_t size) = 0;
};

// The ALSA sequencer (where the machine has one) and a JACK server (while
// one runs), under the client and port name "Lidophone".
std::unique_ptr<MidiOutPorts> createSystemMidiOutPorts();

}  // namespace lido
