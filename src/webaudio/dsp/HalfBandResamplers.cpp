/*
 * Resamples by a factor of two with windowed-sinc half-band filters. The upsampler passes input
 * frames through, delayed, as the even outputs and computes the odd ones with a 128-tap FIR
 * centred between input frames. The downsampler applies the 256-tap filter's odd taps over odd
 * input frames plus its 0.5 centre tap. Each object keeps the input frames before the current
 * block so the filters reach across block edges, and the tap tables are function-local statics
 * built on first use.
 */
#include "webaudio/dsp/HalfBandResamplers.h"
#include "webaudio/dsp/VectorKernels.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace wa {

namespace {

// Blackman window with alpha 0.16, i.e. 0.42 - 0.5 cos + 0.08 cos 2 over x in [0, 1].
double blackman(double x)
{
    constexpr double alpha = 0.16;
    const double turn = 2 * std::numbers::pi * x;
    return 0.5 * (1 - alpha) - 0.5 * std::cos(turn) + 0.5 * alpha * std::cos(2 * turn);
}

double sinc(double s) { return s == 0 ? 1.0 : std::sin(s) / s; }

// Taps for the odd outputs: sinc centred between taps 63 and 64.
const std::array<float, 128>& upsamplerTaps()
{
    static const std::array<float, 128> taps = [] {
        std::array<float, 128> t{};
        const int n = static_cast<int>(t.size());
        for (int i = 0; i < n; ++i) {
            // Offsets run from -63.5 to 63.5, and the window is evaluated at mirrored points, so
            // taps i and 127 - i are equal.
            double offset = i - n / 2 + 0.5;
            t[i] = static_cast<float>(sinc(std::numbers::pi * offset) * blackman((i + 0.5) / n));
        }
        return t;
    }();
    return taps;
}

// Odd taps 1, 3, ..., 255 of the 256-tap half-band filter centred on tap 128.
const std::array<float, 128>& downsamplerOddTaps()
{
    static const std::array<float, 128> taps = [] {
        std::array<float, 128> t{};
        const int n = 256;
        // Even taps other than the centre fall on zeros of the sinc and are left out. Taps i and
        // 256 - i are equal, so the table is symmetric too.
        for (int i = 1; i < n; i += 2) {
            double s = 0.5 * std::numbers::pi * (i - n / 2);
            t[(i - 1) / 2] = static_cast<float>(0.5 * sinc(s) * blackman(static_cast<double>(i) / n));
        }
        return t;
    }();
    return taps;
}

}  // namespace

template <int BlockFrames>
HalfBandUpsampler<BlockFrames>::HalfBandUpsampler()
{
    // Builds the shared table here rather than in the first process call.
    upsamplerTaps();
}

template <int BlockFrames>
void HalfBandUpsampler<BlockFrames>::process(const float* in, float* out)
{
    float* current = history_.data() + kTaps;
    std::memcpy(current, in, BlockFrames * sizeof(float));
    vectorKernels().symmetricFir128(upsamplerTaps().data(), current, odd_.data(), BlockFrames);
    for (int i = 0; i < BlockFrames; ++i) {
        // Even outputs are the input delayed by kLatencyFrames, read back into the kept history
        // when needed.
        out[2 * i] = current[i - kLatencyFrames];
        out[2 * i + 1] = odd_[i];
    }
    // Keeps the newest kTaps input frames in front of the next block's slot.
    std::memmove(history_.data(), history_.data() + BlockFrames, kTaps * sizeof(float));
}

template <int InputFrames>
HalfBandDownsampler<InputFrames>::HalfBandDownsampler()
{
    downsamplerOddTaps();
}

template <int InputFrames>
void HalfBandDownsampler<InputFrames>::process(const float* in, float* out)
{
    float* current = history_.data() + kOddTaps;
    std::memcpy(current, in, InputFrames * sizeof(float));
    // Odd taps: output i sees input 2i - (2j + 1), so it is a plain
    // convolution over the odd inputs taken one frame early.
    float* odd = oddHistory_.data() + kOddTaps;
    // For i = 0 this reads current[-1], the previous block's last frame.
    for (int i = 0; i < kOutputFrames; ++i)
        odd[i] = current[2 * i - 1];
    vectorKernels().symmetricFir128(downsamplerOddTaps().data(), odd, out, kOutputFrames);
    // Centre tap: 0.5 at input 2i - kTaps / 2.
    for (int i = 0; i < kOutputFrames; ++i)
        out[i] += 0.5f * current[2 * i - kTaps / 2];
    // Both histories shift by one block: the input history by InputFrames, the odd-frame history
    // by kOutputFrames.
    std::memmove(history_.data(), history_.data() + InputFrames, kOddTaps * sizeof(float));
    std::memmove(oddHistory_.data(), oddHistory_.data() + kOutputFrames, kOddTaps * sizeof(float));
}

// Only these block sizes are built by this file.
template class HalfBandUpsampler<128>;
template class HalfBandUpsampler<256>;
template class HalfBandDownsampler<256>;
template class HalfBandDownsampler<512>;

}  // namespace wa
