#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "input/MidiBackend.h"

class RtMidiIn;

namespace lido {

// MIDI input through RtMidi on the ALSA sequencer. One RtMidi client reads
// the port list; each open port has a client of its own, whose thread
// delivers that port's messages. System exclusive, timing and active-sensing
// messages are filtered out by RtMidi.
class RtMidiBackend final : public MidiBackend {
public:
    static constexpr const char* kSequencerDevice = "/dev/snd/seq";

    RtMidiBackend();
    ~RtMidiBackend() override;

    AccessResult requestAccess() override;
    std::vector<std::string> inputPorts() override;
    bool openInput(const std::string& port, MessageCallback callback, std::string& error) override;
    void closeInput(const std::string& port) override;

private:
    struct OpenInput;

    std::string watcherError_;  // before the client that writes it
    std::unique_ptr<RtMidiIn> watcher_;
    std::map<std::string, std::unique_ptr<OpenInput>> inputs_;
};

// The MIDI backend of this system.
std::unique_ptr<MidiBackend> createSystemMidiBackend();

}  // namespace lido
