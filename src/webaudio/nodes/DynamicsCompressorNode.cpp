#include "webaudio/nodes/DynamicsCompressorNode.h"

#include "webaudio/BaseAudioContext.h"

namespace wa {

DynamicsCompressorNode::DynamicsCompressorNode(BaseAudioContext& context)
    : AudioNode(context, 1, 1, ChannelConfig{2, ChannelCountMode::ClampedMax, ChannelInterpretation::Speakers}),
      threshold_(*this, "threshold", -24.f, -100.f, 0.f, AutomationRate::KRate),
      knee_(*this, "knee", 30.f, 0.f, 40.f, AutomationRate::KRate),
      ratio_(*this, "ratio", 12.f, 1.f, 20.f, AutomationRate::KRate),
      attack_(*this, "attack", 0.003f, 0.f, 1.f, AutomationRate::KRate),
      release_(*this, "release", 0.25f, 0.f, 1.f, AutomationRate::KRate),
      kernel_(context.sampleRate(), 2),
      holdSeconds_(static_cast<double>(kernel_.latencyFrames()) / context.sampleRate() +
                   CompressorKernel::tailTimeSeconds()) {
    registerParam(threshold_);
    registerParam(knee_);
    registerParam(ratio_);
    registerParam(attack_);
    registerParam(release_);
}

double DynamicsCompressorNode::tailTime() const { return holdSeconds_; }

Result DynamicsCompressorNode::checkChannelConfig(const ChannelConfig& c) const {
    if (c.count > 2) return Result::fail(Error::NotSupported, "a compressor takes at most two channels");
    if (c.mode == ChannelCountMode::Max)
        return Result::fail(Error::NotSupported, "a compressor's channel count mode cannot be max");
    return Result::ok();
}

void DynamicsCompressorNode::process(const RenderQuantum& q) {
    // Parameters advance every quantum, idle or not, so automation stays on
    // time and value() reads right.
    bool constant;
    const float threshold = threshold_.process(q, constant)[0];
    const float knee = knee_.process(q, constant)[0];
    const float ratio = ratio_.process(q, constant)[0];
    const float attack = attack_.process(q, constant)[0];
    const float release = release_.process(q, constant)[0];

    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    // Idle once the input has been silent for longer than the hold: the
    // delay line holds only zeros and the meter has settled, so the kernel's
    // state stays where it is until sound comes back.
    if (in.silent && q.time() > lastSoundEnd_ + holdSeconds_) {
        out.silence(2);
        return;
    }

    const float* src[2] = {in.channel(0), in.channel(in.channels > 1 ? 1 : 0)};
    float* dst[2] = {out.channel(0), out.channel(1)};
    out.setChannels(2);
    out.silent = false;
    kernel_.process(src, dst, 2, kRenderQuantum, threshold, knee, ratio, attack, release);
    reduction_.store(kernel_.reductionDb(), std::memory_order_relaxed);
    if (!in.silent) lastSoundEnd_ = static_cast<double>(q.frame + static_cast<int64_t>(kRenderQuantum)) / q.sampleRate;
}

}  // namespace wa
