/*
 * Defines the 25 on-screen keys and turns any one of them into a note name at a given octave
 * shift.
 */
#include "app/KeyLayout.h"

namespace lido {

const std::array<KeyLayoutEntry, 25> kKeyLayout{{
    {"C", 3, false, "Z"},  {"C#", 3, true, "S"},  {"D", 3, false, "X"},  {"D#", 3, true, "D"},
    {"E", 3, false, "C"},  {"F", 3, false, "V"},  {"F#", 3, true, "G"},  {"G", 3, false, "B"},
    {"G#", 3, true, "H"},  {"A", 3, false, "N"},  {"A#", 3, true, "J"},  {"B", 3, false, "M"},
    {"C", 4, false, "Q"},  {"C#", 4, true, "2"},  {"D", 4, false, "W"},  {"D#", 4, true, "3"},
    {"E", 4, false, "E"},  {"F", 4, false, "R"},  {"F#", 4, true, "5"},  {"G", 4, false, "T"},
    {"G#", 4, true, "6"},  {"A", 4, false, "Y"},  {"A#", 4, true, "7"},  {"B", 4, false, "U"},
    {"C", 5, false, "I"},
}};

// Adds the shift to baseOctave: the C3 key gives "C4" at shift 1 and "C2" at shift -1; the shift
// is not range-checked.
std::string keyNote(const KeyLayoutEntry& key, int octaveShift) {
    return std::string(key.pitch) + std::to_string(key.baseOctave + octaveShift);
}

}  // namespace lido
