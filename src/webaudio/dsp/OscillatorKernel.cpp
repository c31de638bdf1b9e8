#include "webaudio/dsp/OscillatorKernel.h"

#include "webaudio/dsp/PeriodicWave.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wa {

namespace {

float heldWithinNyquist(float frequencyHz, float nyquist)
{
    if (std::isnan(frequencyHz))
        return nyquist;
    return std::clamp(frequencyHz, -nyquist, nyquist);
}

double wrapped(double index, double size)
{
    const double w = index - std::floor(index / size) * size;
    return w < size ? w : 0.0;  // a tiny negative index rounds up to exactly size
}

}  // namespace

void OscillatorKernel::processConstant(float frequencyHz, float* out, size_t n)
{
    if (!wave_) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    const float nyquist = float(0.5 * wave_->sampleRate());
    const float frequency = heldWithinNyquist(frequencyHz, nyquist);
    const PeriodicWave::TablePair pair = wave_->tablesFor(frequency);
    const float* higher = pair.higher;
    const float* lower = pair.lower;
    const float lowerWeight = pair.lowerWeight;

    const size_t size = wave_->tableSize();
    const double sizeD = double(size);
    // Rounded to float as the browser engines do: that rounding is a slow phase
    // drift, and an exact increment leaves their renders 72-97 dB away after a
    // quarter second instead of 105-122 dB.
    const float increment = frequency * wave_->rateScale();

    // The position runs in 32.32 fixed point inside the block: the mask wraps
    // it for free and the fraction needs no floor(). The increment is rounded
    // to 2^-32 entries, at most 2^-33 * n entries of drift before the exact
    // double position below takes over again at the end of the block.
    const uint32_t mask = uint32_t(size - 1);
    const double forward = increment < 0.0f ? double(increment) + sizeD : double(increment);
    const uint64_t step = uint64_t(std::llround(std::ldexp(forward, 32)));
    uint64_t position = uint64_t(std::llround(std::ldexp(readIndex_, 32)));
    constexpr float kFractionScale = 1.0f / 4294967296.0f;

    for (size_t i = 0; i < n; ++i) {
        const uint32_t i0 = uint32_t(position >> 32) & mask;
        const uint32_t i1 = (i0 + 1) & mask;
        const float fraction = float(uint32_t(position)) * kFractionScale;
        const float h = higher[i0] + fraction * (higher[i1] - higher[i0]);
        const float l = lower[i0] + fraction * (lower[i1] - lower[i0]);
        out[i] = h + lowerWeight * (l - h);
        position += step;
    }

    readIndex_ = wrapped(readIndex_ + double(n) * double(increment), sizeD);
}

void OscillatorKernel::process(const float* frequencyHz, float* out, size_t n)
{
    if (!wave_) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    const float nyquist = float(0.5 * wave_->sampleRate());
    const float rateScale = wave_->rateScale();
    const size_t size = wave_->tableSize();
    const double sizeD = double(size);
    const uint32_t mask = uint32_t(size - 1);

    // Frequencies often repeat frame to frame; only a change costs a log2.
    float lastFrequency = std::nanf("");
    PeriodicWave::TablePair pair{};
    double index = readIndex_;

    for (size_t i = 0; i < n; ++i) {
        const float frequency = heldWithinNyquist(frequencyHz[i], nyquist);
        // The table pair is chosen again only when the pitch has moved by
        // more than about a cent: the crossfade weight then differs by under
        // 0.3 %, of a difference that holds only the topmost partials.
        if (!(std::fabs(frequency - lastFrequency) <= 5.0e-4f * std::fabs(lastFrequency))) {
            pair = wave_->tablesFor(frequency);
            lastFrequency = frequency;
        }
        const uint32_t whole = uint32_t(index);
        const float fraction = float(index - double(whole));
        const uint32_t i0 = whole & mask;  // index + size can round up to exactly size
        const uint32_t i1 = (i0 + 1) & mask;
        const float h = pair.higher[i0] + fraction * (pair.higher[i1] - pair.higher[i0]);
        const float l = pair.lower[i0] + fraction * (pair.lower[i1] - pair.lower[i0]);
        out[i] = h + pair.lowerWeight * (l - h);

        // |increment| <= size / 2, so one correction brings the index back.
        index += double(frequency * rateScale);
        if (index >= sizeD)
            index -= sizeD;
        else if (index < 0.0)
            index += sizeD;
    }
    readIndex_ = index;
}

}  // namespace wa
