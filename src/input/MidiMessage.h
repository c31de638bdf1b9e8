#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lido {

// What one MIDI message asks for, on any of the 16 channels. A note-on with
// velocity 0 is a note-off. Anything other than a complete three-byte note
// or control-change message is `Ignored`.
struct MidiMessage {
    enum class Kind { Ignored, NoteOn, NoteOff, ControlChange };
    Kind kind = Kind::Ignored;
    int number = 0;  // note or controller number, 0..127
    int value = 0;   // velocity or controller value, 0..127
};

MidiMessage decodeMidiMessage(const uint8_t* bytes, size_t size);

// The note name of a MIDI note number: 60 → "C4", 69 → "A4", 0 → "C-1",
// 127 → "G9".
std::string midiNoteToName(int number);

}  // namespace lido
