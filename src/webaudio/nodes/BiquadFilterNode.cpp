#include "webaudio/nodes/BiquadFilterNode.h"

#include <algorithm>
#include <cfloat>

#include "webaudio/BaseAudioContext.h"

namespace wa {

namespace {
constexpr float kMaxDetune = 153600.f;
// After this much silent input the filter state has decayed below anything
// audible for every design short of an extreme resonance.
constexpr size_t kSilentTail = 48000;
}  // namespace

BiquadFilterNode::BiquadFilterNode(BaseAudioContext& context)
    : AudioNode(context, 1, 1, ChannelConfig{}),
      frequency_(*this, "frequency", 350.f, 0.f, context.sampleRate() / 2, AutomationRate::ARate),
      q_(*this, "Q", 1.f, -FLT_MAX, FLT_MAX, AutomationRate::ARate),
      gain_(*this, "gain", 0.f, -FLT_MAX, 1541.273f, AutomationRate::ARate),
      detune_(*this, "detune", 0.f, -kMaxDetune, kMaxDetune, AutomationRate::ARate) {
    registerParam(frequency_);
    registerParam(q_);
    registerParam(gain_);
    registerParam(detune_);
}

void BiquadFilterNode::setType(BiquadType type) {
    type_ = type;
    context().post([this, type] { renderType_ = type; });
}

void BiquadFilterNode::getFrequencyResponse(const float* frequencyHz, float* magnitude, float* phase, size_t n) {
    const BiquadCoefficients c = biquadCoefficients(type_, context().sampleRate(), frequency_.value(), q_.value(),
                                                    gain_.value(), detune_.value());
    biquadFrequencyResponse(c, context().sampleRate(), frequencyHz, magnitude, phase, n);
}

void BiquadFilterNode::process(const RenderQuantum& q) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    if (in.silent) {
        if (silentRun_ >= kSilentTail) {
            out.silence(channels_);
            return;
        }
        silentRun_ += kRenderQuantum;
    } else {
        silentRun_ = 0;
        if (in.channels != channels_) {
            for (int c = channels_; c < in.channels; ++c) kernels_[c].reset();
            channels_ = in.channels;
        }
    }
    bool cf, cq, cg, cd;
    const float* f = frequency_.process(q, cf);
    const float* Q = q_.process(q, cq);
    const float* g = gain_.process(q, cg);
    const float* d = detune_.process(q, cd);
    out.setChannels(channels_);
    out.silent = false;
    const bool constant = cf && cq && cg && cd;
    BiquadCoefficients c{};
    if (constant) {
        c = biquadCoefficients(renderType_, q.sampleRate, f[0], Q[0], g[0], d[0]);
    } else {
        // Expand constant parameters so the per-frame design sees four arrays.
        alignas(64) float fb[kRenderQuantum], qb[kRenderQuantum], gb[kRenderQuantum], db[kRenderQuantum];
        auto expand = [](const float* v, bool isConst, float* buf) -> const float* {
            if (!isConst) return v;
            std::fill(buf, buf + kRenderQuantum, v[0]);
            return buf;
        };
        biquadCoefficients(renderType_, q.sampleRate, expand(f, cf, fb), expand(Q, cq, qb), expand(g, cg, gb),
                           expand(d, cd, db), perFrame_, kRenderQuantum);
    }
    for (int ch = 0; ch < channels_; ++ch) {
        const float* x = ch < in.channels && !in.silent ? in.channel(ch) : nullptr;
        float* y = out.channel(ch);
        if (!x) std::fill(y, y + kRenderQuantum, 0.f);
        else std::copy(x, x + kRenderQuantum, y);
        if (constant) kernels_[ch].process(y, y, kRenderQuantum, c);
        else kernels_[ch].process(y, y, kRenderQuantum, perFrame_);
    }
}

}  // namespace wa
