/*
 * Builds the wire bytes of MIDI channel messages, clamping every argument into range instead of
 * refusing it, and turns note names into MIDI note numbers.
 */
#include "output/MidiBytes.h"

#include <algorithm>
#include <cmath>

namespace lido {
namespace {

uint8_t status(uint8_t kind, int channel) {
    // Channel 1-16 becomes the low nibble 0-15: note-on on channel 10 is 0x99. Channel 0 goes to
    // channel 1, channel 17 to channel 16.
    return static_cast<uint8_t>(kind | ((std::clamp(channel, 1, kMidiChannels) - 1) & 0x0F));
}

uint8_t data7(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 127)); }

}  // namespace

MidiBytes noteOnBytes(int channel, int note, int velocity) {
    // A velocity of 0 is raised to 1, since note-on with velocity 0 means note-off.
    return {{status(0x90, channel), data7(note), data7(std::max(velocity, 1))}, 3};
}

MidiBytes noteOffBytes(int channel, int note) { return {{status(0x80, channel), data7(note), 0}, 3}; }

MidiBytes controlChangeBytes(int channel, int controller, int value) {
    return {{status(0xB0, channel), data7(controller), data7(value)}, 3};
}

MidiBytes pitchBendBytes(int channel, int value) {
    const int v = std::clamp(value, 0, 16383);
    // Low 7 bits first, then high 7 bits: 8192 goes out as 0x00, 0x40.
    return {{status(0xE0, channel), static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>(v >> 7)}, 3};
}

// Size 2: the zero third byte is never sent.
MidiBytes channelPressureBytes(int channel, int value) { return {{status(0xD0, channel), data7(value), 0}, 2}; }

int midiVelocity(double velocity) {
    // The negated comparison also catches NaN. 0.5 gives lround(63.5) = 64.
    if (!(velocity > 0)) return 1;
    return std::clamp(static_cast<int>(std::lround(velocity * 127)), 1, 127);
}

std::optional<int> midiNumberOfNote(std::string_view note) {
    static constexpr int kPitchOfLetter[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (note.empty() || note[0] < 'A' || note[0] > 'G') return std::nullopt;
    int pitch = kPitchOfLetter[note[0] - 'A'];
    size_t at = 1;
    if (at < note.size() && note[at] == '#') {
        if (note[0] == 'B' || note[0] == 'E') return std::nullopt;
        ++pitch;
        ++at;
    }
    const std::string_view octave = note.substr(at);
    int octaveNumber = 0;
    if (octave == "-1") octaveNumber = -1;
    else if (octave.size() == 1 && octave[0] >= '0' && octave[0] <= '9') octaveNumber = octave[0] - '0';
    else return std::nullopt;
    // Octave -1 starts at 0: "C4" is (4+1)*12 + 0 = 60; "A#9" is 120 + 10 = 130 and is refused.
    const int number = (octaveNumber + 1) * 12 + pitch;
    if (number < 0 || number > 127) return std::nullopt;
    return number;
}

}  // namespace lido
