#pragma once

#include <array>
#include <string>

namespace lido {

// One on-screen key: its pitch, base octave, colour and computer-key label.
struct KeyLayoutEntry {
    const char* pitch;
    int baseOctave;
    bool black;
    const char* label;
};

// The 25 on-screen keys, left to right: C3 to C5 at octave shift 0.
extern const std::array<KeyLayoutEntry, 25> kKeyLayout;

// The note a key plays at an octave shift, e.g. "C#4".
std::string keyNote(const KeyLayoutEntry& key, int octaveShift);

}  // namespace lido
