#pragma once

#include "webaudio/dsp/HalfBandResamplers.h"

#include <array>
#include <cstddef>

namespace wa {

// The shaping behind WaveShaperNode, one channel.
//
// A curve of N values maps x to v = (N - 1) / 2 * (x + 1), k = floor(v),
// f = v - k: curve[0] for v < 0, curve[N - 1] for v >= N - 1, otherwise
// curve[k] + f * (curve[k + 1] - curve[k]). Without a curve the input passes
// through unchanged.
//
// Oversampling 2x upsamples, shapes at twice the rate and downsamples with
// the half-band resamplers; 4x does that twice over. The resamplers delay
// the output by latencyFrames() (128 at 2x, 192 at 4x), as in the browser
// engines, which do not compensate it either.
//
// The kernel owns no heap memory: everything it uses at render time is a
// member array, so all methods may run on the render thread.
class WaveShaperKernel {
public:
    static constexpr int kBlockFrames = 128;
    enum class Oversample { None, X2, X4 };

    WaveShaperKernel();

    // The curve is read, not copied: `values` must stay valid until it is
    // replaced (the node swaps in a new curve and frees the old one on the
    // control thread afterwards). nullptr or count 0: pass through.
    void setCurve(const float* values, size_t count)
    {
        curve_ = count > 0 ? values : nullptr;
        curveSize_ = values ? count : 0;
    }
    // A change clears the resamplers, so no stale history is heard.
    void setOversample(Oversample oversample);
    Oversample oversample() const { return oversample_; }

    // One block of kBlockFrames; `in` may equal `out`.
    void process(const float* in, float* out);
    void reset();

    int latencyFrames() const;

    // The curve mapping, for n samples (in may equal out).
    static void shape(const float* in, float* out, int n, const float* curve, size_t curveSize);

private:
    const float* curve_ = nullptr;
    size_t curveSize_ = 0;
    Oversample oversample_ = Oversample::None;

    HalfBandUpsampler<kBlockFrames> up_;
    HalfBandUpsampler<2 * kBlockFrames> up2_;
    HalfBandDownsampler<4 * kBlockFrames> down2_;
    HalfBandDownsampler<2 * kBlockFrames> down_;
    std::array<float, 2 * kBlockFrames> twice_{};
    std::array<float, 4 * kBlockFrames> fourTimes_{};
};

}  // namespace wa
