/*
 * Decodes three-byte note and control-change messages into MidiMessage values and turns note
 * numbers into note names.
 */
#include "input/MidiMessage.h"

#include <array>

namespace lido {
namespace {

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;

constexpr std::array<const char*, 12> kPitchNames{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

bool isDataByte(uint8_t b) { return b < 0x80; }

}  // namespace

MidiMessage decodeMidiMessage(const uint8_t* bytes, size_t size) {
    // Note and control messages are exactly a status byte and two data bytes.
    if (!bytes || size != 3 || isDataByte(bytes[0]) || !isDataByte(bytes[1]) || !isDataByte(bytes[2])) return {};
    // The low nibble is the channel and is dropped: 0x93 0x3C 0x00 is a note-on on the fourth
    // channel with velocity 0, so it decodes as NoteOff 60.
    const uint8_t command = bytes[0] & 0xF0;
    const int number = bytes[1];
    const int value = bytes[2];
    switch (command) {
    case kNoteOn:
        return {value > 0 ? MidiMessage::Kind::NoteOn : MidiMessage::Kind::NoteOff, number, value};
    case kNoteOff:
        return {MidiMessage::Kind::NoteOff, number, value};
    case kControlChange:
        return {MidiMessage::Kind::ControlChange, number, value};
    default:
        return {};
    }
}

std::string midiNoteToName(int number) {
    // Floor division and a wrapped remainder keep negative numbers consistent: -1 gives pitch 11
    // and octave (-12)/12 - 1 = -2, so "B-2".
    const int pitch = ((number % 12) + 12) % 12;
    const int octave = (number >= 0 ? number / 12 : (number - 11) / 12) - 1;
    return std::string(kPitchNames[pitch]) + std::to_string(octave);
}

}  // namespace lido
