/*
 * Maps one channel's samples through a curve with linear interpolation, either directly or at two
 * or four times the rate by wrapping the mapping in half-band up- and downsamplers. process()
 * picks the path from the oversampling mode, and setOversample() clears the resampler history
 * whenever that mode changes.
 */
#include "webaudio/dsp/WaveShaperKernel.h"

#include <cstring>

namespace wa {

WaveShaperKernel::WaveShaperKernel() = default;

void WaveShaperKernel::shape(const float* in, float* out, int n, const float* curve, size_t curveSize)
{
    // Without a curve the samples are copied unchanged; memmove tolerates overlapping buffers, and
    // the check skips the copy when shaping in place.
    if (!curve || curveSize == 0) {
        if (out != in)
            std::memmove(out, in, static_cast<size_t>(n) * sizeof(float));
        return;
    }
    const int last = static_cast<int>(curveSize) - 1;
    const float lastIndex = static_cast<float>(last);
    const float halfSpan = 0.5f * lastIndex;
    const float first = curve[0];
    const float final = curve[last];
    for (int i = 0; i < n; ++i) {
        float v = (in[i] + 1.0f) * halfSpan;
        float y;
        // Testing the top end first keeps k + 1 at most last below. Example: three values give
        // halfSpan 1, so x = 0.5 gives v = 1.5, k = 1, f = 0.5, halfway between curve[1] and
        // curve[2]; a single value gives halfSpan 0, so every finite input returns curve[0].
        if (v >= lastIndex) {
            y = final;
        } else if (v >= 0.0f) {
            int k = static_cast<int>(v);
            float f = v - static_cast<float>(k);
            y = curve[k] + f * (curve[k + 1] - curve[k]);
        } else {
            y = first;  // also NaN
        }
        out[i] = y;
    }
}

void WaveShaperKernel::setOversample(Oversample oversample)
{
    if (oversample == oversample_)
        return;
    oversample_ = oversample;
    reset();
}

void WaveShaperKernel::reset()
{
    up_.reset();
    up2_.reset();
    down2_.reset();
    down_.reset();
}

int WaveShaperKernel::latencyFrames() const
{
    constexpr int twoTimes = HalfBandUpsampler<kBlockFrames>::kLatencyFrames
                             + HalfBandDownsampler<2 * kBlockFrames>::kLatencyFrames;
    // The inner pair runs at twice the rate: its delay counts half.
    constexpr int inner = (HalfBandUpsampler<2 * kBlockFrames>::kLatencyFrames
                           + HalfBandDownsampler<4 * kBlockFrames>::kLatencyFrames) / 2;
    switch (oversample_) {
    case Oversample::X2:
        return twoTimes;
    case Oversample::X4:
        return twoTimes + inner;
    default:
        return 0;
    }
}

void WaveShaperKernel::process(const float* in, float* out)
{
    switch (oversample_) {
    case Oversample::None:
        shape(in, out, kBlockFrames, curve_, curveSize_);
        break;
    case Oversample::X2:
        up_.process(in, twice_.data());
        shape(twice_.data(), twice_.data(), 2 * kBlockFrames, curve_, curveSize_);
        down_.process(twice_.data(), out);
        break;
    case Oversample::X4:
        // up_ writes twice_ and up2_ reads it before down2_ reuses it as its output, so these
        // steps must stay in this order.
        up_.process(in, twice_.data());
        up2_.process(twice_.data(), fourTimes_.data());
        shape(fourTimes_.data(), fourTimes_.data(), 4 * kBlockFrames, curve_, curveSize_);
        down2_.process(fourTimes_.data(), twice_.data());
        down_.process(twice_.data(), out);
        break;
    }
}

}  // namespace wa
