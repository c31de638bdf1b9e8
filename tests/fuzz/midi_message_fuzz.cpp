// The MIDI byte stream: each input is a run of messages, the first byte of
// each giving how many bytes the next message has (as a driver hands them).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "input/MidiMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at] % 8, size - at - 1);
        const uint8_t* message = data + at + 1;
        at += 1 + length;
        const lido::MidiMessage m = lido::decodeMidiMessage(length ? message : nullptr, length);
        if (m.kind == lido::MidiMessage::Kind::Ignored) continue;
        if (m.number < 0 || m.number > 127 || m.value < 0 || m.value > 127) std::abort();
        const std::string name = lido::midiNoteToName(m.number);
        if (name.size() < 2 || name.size() > 4) std::abort();
    }
    lido::decodeMidiMessage(data, size);
    return 0;
}
