#include "audio/NoteFrequency.h"

#include <cmath>

namespace lido {

namespace {

// Semitones above C of the natural notes A to G.
constexpr int kNaturalSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

}  // namespace

double noteToFrequency(std::string_view note) {
    constexpr double kUnparsed = 440;
    if (note.size() < 2 || note.size() > 3) return kUnparsed;
    const char letter = note[0];
    if (letter < 'A' || letter > 'G') return kUnparsed;
    int semitone = kNaturalSemitone[letter - 'A'];
    size_t pos = 1;
    if (note[pos] == '#') {
        ++semitone;
        ++pos;
    }
    if (pos + 1 != note.size()) return kUnparsed;
    const char digit = note[pos];
    if (digit < '0' || digit > '9') return kUnparsed;
    // E# and B# never occur in note names; they land a semitone above E and B.
    const int midi = (digit - '0' + 1) * 12 + semitone;
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

}  // namespace lido
