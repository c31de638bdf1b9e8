#pragma once

#include <array>
#include <string>
#include <string_view>

namespace lido {

// One computer key of the two-octave instrument keyboard: the character it
// types (lower case), the pitch it plays and that pitch's octave at shift 0.
struct KeyMapEntry {
    std::string_view key;
    std::string_view pitch;
    int baseOctave;
};

// Laid out like a piano: z..m the white keys of octave 3 with s d g h j its
// black keys, q..u the white keys of octave 4 with 2 3 5 6 7 its black keys,
// and i the C above.
extern const std::array<KeyMapEntry, 25> kBaseKeyMap;

// The entry for a lower-cased key value, or nullptr.
const KeyMapEntry* findKeyMapEntry(std::string_view key);

// The note the entry plays at an octave shift, e.g. "C#4".
std::string keyMapNote(const KeyMapEntry& entry, int octaveShift);

}  // namespace lido
