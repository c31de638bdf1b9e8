#include "webaudio/nodes/DelayNode.h"

#include <algorithm>
#include <cmath>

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
    const double sr = q.sampleRate;
    const double maxFrames = maxDelay_ * sr;
    const auto len = static_cast<double>(length_);
    const int inCh = in.silent ? 0 : std::min(in.channels, kChannels);

    out.setChannels(channels_);
    out.silent = false;
    for (int c = 0; c < channels_; ++c) {
        float* l = line_[c].data();
        const float* x = c < inCh ? in.channel(c) : nullptr;
        float* y = out.channel(c);
        size_t w = writeIndex_;
        for (size_t i = 0; i < kRenderQuantum; ++i) {
            // The input is written before the read, so a delay of 0 passes it through.
            l[w] = x ? x[i] : 0.f;
            const double frames = std::clamp(double(constant ? d[0] : d[i]) * sr, 0.0, maxFrames);
            double pos = static_cast<double>(w) - frames;
            if (pos < 0) pos += len;
            const auto i0 = static_cast<size_t>(pos);
            const double frac = pos - static_cast<double>(i0);
            const size_t i1 = i0 + 1 == length_ ? 0 : i0 + 1;
            y[i] = static_cast<float>((1.0 - frac) * l[i0] + frac * l[i1]);
            if (++w == length_) w = 0;
        }
    }
    writeIndex_ = (writeIndex_ + kRenderQuantum) % length_;
}

}  // namespace wa
