#pragma once

#include <string>
#include <string_view>

namespace lido::play {

// MIDI note number of a note name ("C4" = 60, "A4" = 69, "C-1" = 0); -1 for
// anything that is not a letter A–G, an optional '#' and an octave -1 to 9.
int noteNumber(std::string_view name);

// The name of a MIDI note number 0–127, sharps only ("C#4" for 61).
std::string noteName(int number);

}  // namespace lido::play
