#pragma once

#include <string>
#include <vector>

namespace lido {

// The chord readout's text for the held notes, given in the order they were
// pressed: "---" for none, the pitch ("C") for one pitch class, "G-C" for
// two, the root and suffix of the first chord pattern that fits ("Am7"), or
// the pitch names joined by spaces ("C D E"). Octaves are ignored.
std::string chordName(const std::vector<std::string>& notes);

}  // namespace lido
