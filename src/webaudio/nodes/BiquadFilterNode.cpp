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

// Automated parameters change the filter every frame. The design (a sine, a
// cosine and a power) is computed every kDesignStride frames and the
// coefficients interpolated linearly between: parameters driven by automation
// move smoothly, and over four frames the interpolated response stays within
// about 1e-6 of the exact one.
void BiquadFilterNode::designAutomated(const float* f, bool cf, const float* Q, bool cq, const float* g, bool cg,
                                       const float* d, bool cd, double sampleRate) {
    constexpr size_t kDesignStride = 4;
    auto at = [](const float* v, bool isConst, size_t i) { return isConst ? v[0] : v[i]; };
    auto design = [&](size_t i) {
        return biquadCoefficients(renderType_, sampleRate, at(f, cf, i), at(Q, cq, i), at(g, cg, i), at(d, cd, i));
    };
    BiquadCoefficients from = design(0);
    for (size_t start = 0; start < kRenderQuantum; start += kDesignStride) {
        const size_t last = std::min(start + kDesignStride, kRenderQuantum - 1);
        const BiquadCoefficients to = design(last);
        const size_t span = last - start;
        for (size_t k = 0; k < span; ++k) {
            const double x = double(k) / double(span);
            BiquadCoefficients& c = perFrame_[start + k];
            c.b0 = from.b0 + (to.b0 - from.b0) * x;
            c.b1 = from.b1 + (to.b1 - from.b1) * x;
            c.b2 = from.b2 + (to.b2 - from.b2) * x;
            c.a1 = from.a1 + (to.a1 - from.a1) * x;
            c.a2 = from.a2 + (to.a2 - from.a2) * x;
        }
        if (last == kRenderQuantum - 1) perFrame_[last] = to;
        from = to;
    }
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
        designAutomated(f, cf, Q, cq, g, cg, d, cd, q.sampleRate);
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
