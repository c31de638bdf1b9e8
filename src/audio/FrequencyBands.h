#pragma once

#include <cstdint>
#include <vector>

namespace lido {

// A byte spectrum reduced to three bands, each the mean byte value of its
// bins scaled to [0, 1]: bass the lowest tenth of the bins, mid up to half,
// treble the rest.
struct FrequencyBands {
    double bass = 0;
    double mid = 0;
    double treble = 0;
};

// All three 0 for an empty spectrum.
FrequencyBands frequencyBands(const std::vector<uint8_t>& bins);

}  // namespace lido
