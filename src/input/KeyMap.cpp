/*
 * Maps the 25 computer keys to pitches, laid out like a piano, and builds note names with an
 * octave shift.
 */
#include "input/KeyMap.h"

namespace lido {

const std::array<KeyMapEntry, 25> kBaseKeyMap{{
    {"z", "C", 3},  {"s", "C#", 3}, {"x", "D", 3},  {"d", "D#", 3}, {"c", "E", 3},
    {"v", "F", 3},  {"g", "F#", 3}, {"b", "G", 3},  {"h", "G#", 3}, {"n", "A", 3},
    {"j", "A#", 3}, {"m", "B", 3},  {"q", "C", 4},  {"2", "C#", 4}, {"w", "D", 4},
    {"3", "D#", 4}, {"e", "E", 4},  {"r", "F", 4},  {"5", "F#", 4}, {"t", "G", 4},
    {"6", "G#", 4}, {"y", "A", 4},  {"7", "A#", 4}, {"u", "B", 4},  {"i", "C", 5},
}};

// Linear search over the 25 entries, returning the first exact match.
const KeyMapEntry* findKeyMapEntry(std::string_view key) {
    for (const KeyMapEntry& entry : kBaseKeyMap)
        if (entry.key == key) return &entry;
    return nullptr;
}

// For example, "2" at shift -1 gives "C#" plus 4 - 1, that is "C#3".
std::string keyMapNote(const KeyMapEntry& entry, int octaveShift) {
    return std::string(entry.pitch) + std::to_string(entry.baseOctave + octaveShift);
}

}  // namespace lido
