#pragma once

#include <string_view>

namespace lido {

// Equal-tempered frequency in Hz of a note name such as "C4" or "F#3": one
// letter A–G, an optional '#', one octave digit ("A4" = 440 Hz). Anything
// else ("Db4", "C-1", "C10") gives 440.
double noteToFrequency(std::string_view note);

}  // namespace lido
