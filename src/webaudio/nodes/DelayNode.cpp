#include "webaudio/nodes/DelayNode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "webaudio/BaseAudioContext.h"

namespace wa {

DelayNode::DelayNode(BaseAudioContext& context, double maxDelayTime)
    : AudioNode(context, 1, 1, ChannelConfig{}),
      maxDelay_(maxDelayTime),
      delayTime_(*this, "delayTime", 0.f, 0.f, static_cast<float>(maxDelayTime), AutomationRate::ARate),
      length_(static_cast<size_t>(std::ceil(maxDelayTime * context.sampleRate())) + 2) {
    registerParam(delayTime_);
    for (auto& l : line_) l.assign(length_, 0.f);
    silentRun_ = length_;
}

// Frame i reads between first[i] and second[i] (the next slot round the
// line) with weight[i] on the second. The line is shorter than 2^31 frames
// (createDelay allows under 180 s), so 32-bit indices hold its slots.
template <bool Constant>
void DelayNode::readPositions(const float* delay, double sampleRate, int32_t* first, int32_t* second,
                              double* weight) const {
    const double maxFrames = maxDelay_ * sampleRate;
    const auto len = static_cast<double>(length_);
    const auto length = static_cast<int32_t>(length_);
    const auto start = static_cast<int32_t>(writeIndex_);
    for (int32_t i = 0; i < static_cast<int32_t>(kRenderQuantum); ++i) {
        // Selects rather than branches, so the loop runs as vectors.
        const int32_t w = start + i >= length ? start + i - length : start + i;
        const double frames =
            std::min(std::max(double(Constant ? delay[0] : delay[i]) * sampleRate, 0.0), maxFrames);
        double pos = static_cast<double>(w) - frames;
        pos += pos < 0 ? len : 0.0;
        const auto i0 = static_cast<int32_t>(pos);
        weight[i] = pos - static_cast<double>(i0);
        // A delay far below a frame, wrapped round from the line's first
        // slot, rounds up to the line's length: that is its first slot again.
        first[i] = i0 == length ? 0 : i0;
        second[i] = i0 + 1 >= length ? i0 + 1 - length : i0 + 1;
    }
}

void DelayNode::process(const RenderQuantum& q) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    if (in.silent) {
        if (silentRun_ >= length_) {
            // The line holds only zeros: nothing to read, nothing to write.
            out.silence(channels_);
            return;
        }
        silentRun_ += kRenderQuantum;
    } else {
        silentRun_ = 0;
        channels_ = std::max(channels_, std::min(in.channels, kChannels));
    }
    bool constant;
    const float* d = delayTime_.process(q, constant);
    const int inCh = in.silent ? 0 : std::min(in.channels, kChannels);

    // Read positions once for all channels, as plain loops over the quantum.
    alignas(16) int32_t first[kRenderQuantum];
    alignas(16) int32_t second[kRenderQuantum];
    alignas(16) double weight[kRenderQuantum];
    if (constant)
        readPositions<true>(d, q.sampleRate, first, second, weight);
    else
        readPositions<false>(d, q.sampleRate, first, second, weight);

    // A fixed delay of whole frames reads single slots: no weighing.
    const double fixedFrames = std::min(std::max(double(d[0]) * q.sampleRate, 0.0), maxDelay_ * q.sampleRate);
    const bool wholeFrames = constant && fixedFrames == std::floor(fixedFrames);
    out.setChannels(channels_);
    out.silent = false;
    for (int c = 0; c < channels_; ++c) {
        float* l = line_[c].data();
        const float* x = c < inCh ? in.channel(c) : nullptr;
        float* y = out.channel(c);
        size_t w = writeIndex_;
        size_t i = 0;
        // Up to the end of the line, then on from its start.
        while (i < kRenderQuantum) {
            const size_t end = std::min(kRenderQuantum, i + (length_ - w));
            if (wholeFrames) {
                for (; i < end; ++i, ++w) {
                    l[w] = x ? x[i] : 0.f;
                    y[i] = l[first[i]];
                }
            }
            for (; i < end; ++i, ++w) {
                // The input is written before the read, so a delay of 0 passes it through.
                l[w] = x ? x[i] : 0.f;
                const double frac = weight[i];
                y[i] = static_cast<float>((1.0 - frac) * l[first[i]] + frac * l[second[i]]);
            }
            if (w == length_) w = 0;
        }
    }
    writeIndex_ = (writeIndex_ + kRenderQuantum) % length_;
}

}  // namespace wa
