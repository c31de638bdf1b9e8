#pragma once

#include <string>

#include "output/AlsaMidiPort.h"
#include "output/JackMidiPort.h"
#include "output/MidiOutPorts.h"

namespace lido {

// MIDI out on the ALSA sequencer and on a JACK server. The virtual port is
// opened on each of them that is there (and on a JACK server that starts
// later); a destination lives on one of them, its value prefixed "alsa:" or
// "jack:".
class SystemMidiOutPorts final : public MidiOutPorts {
public:
    static constexpr const char* kAlsaPrefix = "alsa:";
    static constexpr const char* kJackPrefix = "jack:";

    explicit SystemMidiOutPorts(const std::string& name = "Lidophone");
    ~SystemMidiOutPorts() override;

    std::vector<Destination> destinations() override;
    bool open(const std::string& value, std::string& error) override;
    void close() override;
    bool isOpen() const override { return open_; }
    Change check() override;
    void send(const uint8_t* bytes, size_t size) override;

    // The JACK port's full name while it is open there ("Lidophone:Lidophone").
    std::string jackPortName() const { return jack_.fullName(); }

private:
    // Opens what is missing of the chosen port; true when any part is open.
    bool openParts(std::string& error);
    // Whether every open part can still deliver; closes the parts that cannot.
    bool partsAlive();

    AlsaMidiPort alsa_;
    JackMidiPort jack_;
    std::string chosen_;
    bool open_ = false;
};

}  // namespace lido
