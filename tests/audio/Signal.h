#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>

namespace lido::test {

inline double rms(const float* x, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += double(x[i]) * x[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}

// Amplitude of the sinusoid at hz in x, through a Hann window.
inline double amplitudeAt(const float* x, size_t n, double sampleRate, double hz) {
    const double w = 2 * std::numbers::pi * hz / sampleRate;
    double re = 0, im = 0, windowSum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
        re += hann * x[i] * std::cos(w * double(i));
        im -= hann * x[i] * std::sin(w * double(i));
        windowSum += hann;
    }
    return 2 * std::hypot(re, im) / windowSum;
}

// The frequency of the strongest component within ±rangeCents of hz, to a
// tenth of a cent.
inline double peakFrequencyNear(const float* x, size_t n, double sampleRate, double hz, double rangeCents) {
    auto at = [&](double cents) { return amplitudeAt(x, n, sampleRate, hz * std::exp2(cents / 1200)); };
    double best = -rangeCents, bestAmp = -1;
    for (double c = -rangeCents; c <= rangeCents; c += 2) {
        const double a = at(c);
        if (a > bestAmp) bestAmp = a, best = c;
    }
    const double coarse = best;
    for (double c = coarse - 2; c <= coarse + 2; c += 0.1) {
        const double a = at(c);
        if (a > bestAmp) bestAmp = a, best = c;
    }
    return hz * std::exp2(best / 1200);
}

inline double cents(double hz, double reference) { return 1200 * std::log2(hz / reference); }

}  // namespace lido::test
