#include "webaudio/nodes/BiquadFilterNode.h"

#include <algorithm>
#include <cfloat>

#include "webaudio/BaseAudioContext.h"

namespace wa {

namespace {
constexpr float kMaxDetune = 153600.f;
alignas(64) const float kSilence[kRenderQuantum] = {};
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
// cosine and a power) is computed every BiquadRamp::kFrames frames and the
// coefficients move in a straight line between: parameters driven by
// automation move smoothly, and the interpolated filter stays stable (the
// stable region of (a1, a2) is convex). Against the browser's per-frame
// design a 16-frame stride leaves a band-pass swept over three octaves 90 dB
// below the signal (99 dB with a 4-frame stride), at a quarter of the designs.
void BiquadFilterNode::designAutomated(const float* f, bool cf, const float* Q, bool cq, const float* g, bool cg,
                                       const float* d, bool cd, double sampleRate, BiquadRamp* ramps) {
    constexpr size_t kStride = BiquadRamp::kFrames;
    constexpr size_t kRuns = kRenderQuantum / kStride;
    static_assert(kRuns + 1 <= kMaxBiquadDesigns);
    auto at = [](const float* v, bool isConst, size_t i) { return isConst ? v[0] : v[i]; };
    // Designed at the start of every run and on the quantum's last frame.
    BiquadParameters points[kRuns + 1];
    for (size_t k = 0; k <= kRuns; ++k) {
        const size_t i = std::min(k * kStride, kRenderQuantum - 1);
        points[k] = {at(f, cf, i), at(Q, cq, i), at(g, cg, i), at(d, cd, i)};
    }
    BiquadCoefficients designs[kRuns + 1];
    biquadDesigns(renderType_, sampleRate, points, designs, kRuns + 1);
    for (size_t k = 0; k < kRuns; ++k) {
        const size_t start = k * kStride;
        const size_t last = std::min(start + kStride, kRenderQuantum - 1);
        const BiquadCoefficients& from = designs[k];
        const BiquadCoefficients& to = designs[k + 1];
        const double perFrame = 1.0 / double(last - start);
        ramps[k] = {from,
                     {(to.b0 - from.b0) * perFrame, (to.b1 - from.b1) * perFrame, (to.b2 - from.b2) * perFrame,
                      (to.a1 - from.a1) * perFrame, (to.a2 - from.a2) * perFrame}};
    }
}

void BiquadFilterNode::process(const RenderQuantum& q) {
    // Parameters advance every quantum, resting or not, so automation stays
    // on time and value() reads right.
    bool cf, cq, cg, cd;
    const float* f = frequency_.process(q, cf);
    const float* Q = q_.process(q, cq);
    const float* g = gain_.process(q, cg);
    const float* d = detune_.process(q, cd);
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    if (in.silent) {
        // The ring-out ends when the state has decayed to exactly zero (the
        // kernel flushes what falls below the float range).
        bool resting = true;
        for (int ch = 0; ch < channels_; ++ch) resting = resting && kernels_[ch].atRest();
        if (resting) {
            out.silence(channels_);
            return;
        }
    } else if (in.channels != channels_) {
        for (int c = channels_; c < in.channels; ++c) kernels_[c].reset();
        channels_ = in.channels;
    }
    out.setChannels(channels_);
    out.silent = false;
    const bool constant = cf && cq && cg && cd;
    BiquadRamp ramps[kRamps];
    if (constant) {
        const Design now{renderType_, f[0], Q[0], g[0], d[0]};
        if (!(now == lastDesign_)) {
            BiquadKernel::prepare(biquadCoefficients(renderType_, q.sampleRate, f[0], Q[0], g[0], d[0]), prepared_);
            lastDesign_ = now;
        }
    } else {
        designAutomated(f, cf, Q, cq, g, cg, d, cd, q.sampleRate, ramps);
        lastDesign_.frequency = -1.f;  // no design is kept
    }
    for (int ch = 0; ch < channels_; ++ch) {
        const float* x = ch < in.channels && !in.silent ? in.channel(ch) : kSilence;
        float* y = out.channel(ch);
        if (constant) kernels_[ch].process(x, y, kRenderQuantum, prepared_);
        else kernels_[ch].process(x, y, kRenderQuantum, ramps);
    }
}

}  // namespace wa
