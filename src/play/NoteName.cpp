/*
 * Converts between note names such as "C#4" and MIDI note numbers, where the octave is number / 12
 * - 1, so 60 is C4.
 */
#include "play/NoteName.h"

namespace lido::play {

namespace {
constexpr const char* kPitches[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Semitones above C for each letter, indexed from 'A'.
constexpr int kLetterSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
}  // namespace

int noteNumber(std::string_view name) {
    if (name.empty() || name[0] < 'A' || name[0] > 'G') return -1;
    int semitone = kLetterSemitone[name[0] - 'A'];
    size_t i = 1;
    if (i < name.size() && name[i] == '#') {
        ++semitone;
        ++i;
    }
    const std::string_view octave = name.substr(i);
    int value;
    if (octave == "-1") value = -1;
    else if (octave.size() == 1 && octave[0] >= '0' && octave[0] <= '9') value = octave[0] - '0';
    else return -1;
    // "D#4": semitone 3, octave 4, so (4 + 1) × 12 + 3 = 63; "G#9" gives 128 and is refused below.
    const int number = (value + 1) * 12 + semitone;
    return number >= 0 && number <= 127 ? number : -1;
}

std::string noteName(int number) {
    if (number < 0 || number > 127) return {};
    return std::string(kPitches[number % 12]) + std::to_string(number / 12 - 1);
}

}  // namespace lido::play
