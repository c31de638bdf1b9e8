#pragma once

#include <cstddef>

#include "audio/Random.h"

namespace lido {

// Karplus–Strong: one period of a noisy, decaying excitation, then every
// sample the decaying weighted mean of the two samples one period back.
// A brighter setting puts more noise in the burst and weights the mean
// towards the older sample, which keeps the high partials longer.
struct PluckedString {
    static constexpr double kSeconds = 3;

    // The loop's period in samples: sampleRate / frequency, rounded (2 at
    // the least).
    static size_t period(float sampleRate, double frequency);
    // The note's length in samples: three seconds, rounded up.
    static size_t length(float sampleRate);
    // The weight of the older sample in the loop's mean.
    static double olderWeight(double brightness);

    // Writes the note into out[0, length); velocity and brightness in [0, 1].
    // The burst's noise is drawn from `noise`.
    static void render(float* out, size_t length, float sampleRate, double frequency, double velocity,
                       double brightness, Random& noise);
};

}  // namespace lido
