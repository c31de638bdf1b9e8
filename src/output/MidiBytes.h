#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lido {

// One MIDI channel message as it goes on the wire: a status byte and one or
// two data bytes. Channels are numbered 1 to 16, as players read them.
struct MidiBytes {
    std::array<uint8_t, 3> bytes{};
    uint8_t size = 0;

    const uint8_t* data() const { return bytes.data(); }
    bool operator==(const MidiBytes&) const = default;
};

constexpr int kMidiChannels = 16;
constexpr int kSustainController = 64;
constexpr int kAllNotesOffController = 123;

MidiBytes noteOnBytes(int channel, int note, int velocity);
MidiBytes noteOffBytes(int channel, int note);
MidiBytes controlChangeBytes(int channel, int controller, int value);
// A 14-bit bend, 0 to 16383; 8192 is the centre.
MidiBytes pitchBendBytes(int channel, int value);
MidiBytes channelPressureBytes(int channel, int value);

// A velocity in [0, 1] as MIDI's 1 to 127: never 0, which would read as a
// note-off.
int midiVelocity(double velocity);

// "C4" → 60, "C-1" → 0, "G9" → 127; none for a name that is not a letter A-G,
// an optional '#' and an octave from -1 to 9, or that lies above G9.
std::optional<int> midiNumberOfNote(std::string_view note);

}  // namespace lido
