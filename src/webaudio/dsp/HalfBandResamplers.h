#pragma once

#include <array>

namespace wa {

// The 2x resamplers of the wave shaper's oversampling: linear-phase windowed
// sinc filters (Blackman window, alpha 0.16) run by direct convolution on
// fixed-size blocks, with all state in fixed arrays (no heap).

// Doubles the rate of blocks of BlockFrames. Even outputs are the input
// delayed by kLatencyFrames; odd outputs come from a 128-tap filter whose
// centre sits half a frame later. Delay: kLatencyFrames at the input rate.
template <int BlockFrames>
class HalfBandUpsampler {
public:
    static constexpr int kTaps = 128;
    static constexpr int kLatencyFrames = kTaps / 2;

    HalfBandUpsampler();
    // in: BlockFrames samples; out: 2 * BlockFrames samples.
    void process(const float* in, float* out);
    void reset() { history_.fill(0.0f); }

private:
    // The previous kTaps inputs, then the current block.
    std::array<float, kTaps + BlockFrames> history_{};
    std::array<float, BlockFrames> odd_{};
};

// Halves the rate of blocks of InputFrames with a 256-tap half-band filter,
// computed as its 128 odd taps plus the 0.5 centre tap (every other even
// tap is zero). Delay: kLatencyFrames at the output rate.
template <int InputFrames>
class HalfBandDownsampler {
public:
    static constexpr int kTaps = 256;
    static constexpr int kOddTaps = kTaps / 2;
    static constexpr int kLatencyFrames = kTaps / 4;
    static constexpr int kOutputFrames = InputFrames / 2;

    HalfBandDownsampler();
    // in: InputFrames samples; out: InputFrames / 2 samples.
    void process(const float* in, float* out);
    void reset()
    {
        history_.fill(0.0f);
        oddHistory_.fill(0.0f);
    }

private:
    // The previous kOddTaps inputs, then the current block.
    std::array<float, kOddTaps + InputFrames> history_{};
    // The odd-indexed inputs (each one frame early), the previous kOddTaps
    // of them first.
    std::array<float, kOddTaps + kOutputFrames> oddHistory_{};
};

extern template class HalfBandUpsampler<128>;
extern template class HalfBandUpsampler<256>;
extern template class HalfBandDownsampler<256>;
extern template class HalfBandDownsampler<512>;

}  // namespace wa
