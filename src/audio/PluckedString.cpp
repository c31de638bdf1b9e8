#include "audio/PluckedString.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lido {

size_t PluckedString::period(float sampleRate, double frequency) {
    const double samples = std::floor(static_cast<double>(sampleRate) / frequency + 0.5);
    // Two samples at the least: a period of one would have the loop read the
    // sample it is writing. Only notes above the Nyquist frequency get there.
    return static_cast<size_t>(std::max(2.0, samples));
}

size_t PluckedString::length(float sampleRate) {
    return static_cast<size_t>(std::ceil(static_cast<double>(sampleRate) * kSeconds));
}

double PluckedString::olderWeight(double brightness) { return 0.45 + 0.35 * brightness; }

void PluckedString::render(float* out, size_t length, float sampleRate, double frequency, double velocity,
                           double brightness, Random& noise) {
    // Beyond [0, 1] the mean's weights would give the loop a gain above 1
    // at high frequencies, and the string would grow instead of decaying.
    const double b = std::clamp(brightness, 0.0, 1.0);
    const size_t p = period(sampleRate, frequency);
    const size_t burst = std::min(p, length);

    const double noiseLevel = 0.5 + 0.5 * b;
    const double toneLevel = 1 - 0.5 * b;
    for (size_t k = 0; k < burst; ++k) {
        const double phase = static_cast<double>(k) / static_cast<double>(p);
        const double envelope = std::exp(-3 * phase);
        const double tone = 0.3 * std::sin(2 * std::numbers::pi * phase) + 0.15 * std::sin(4 * std::numbers::pi * phase);
        out[k] = static_cast<float>(velocity * envelope * (noise.bipolar() * noiseLevel + tone * toneLevel));
    }

    // Low notes lose a little less per pass, so they ring about as long.
    const double decay = 0.9985 + (1 - std::min(1.0, frequency / 500)) * 0.001;
    const double older = olderWeight(b);
    const double newer = 1 - older;
    for (size_t k = burst; k < length; ++k) {
        out[k] = static_cast<float>(decay * (older * out[k - p] + newer * out[k - p + 1]));
    }
}

}  // namespace lido
