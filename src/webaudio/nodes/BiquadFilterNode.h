#pragma once

#include "webaudio/dsp/BiquadKernel.h"
#include "webaudio/AudioNode.h"

namespace wa {

class BiquadFilterNode final : public AudioNode {
public:
    explicit BiquadFilterNode(BaseAudioContext& context);

    BiquadType type() const { return type_; }
    void setType(BiquadType type);
    AudioParam& frequency() { return frequency_; }
    AudioParam& Q() { return q_; }
    AudioParam& gain() { return gain_; }
    AudioParam& detune() { return detune_; }
    // Response of the filter as its parameters stand now (control thread).
    void getFrequencyResponse(const float* frequencyHz, float* magnitude, float* phase, size_t n);

    double tailTime() const override { return 1.0; }
    void process(const RenderQuantum& q) override;
    // With a silent input the output is silent only once the filter is at rest.
    int64_t silentUntil() const override { return output(0).silent ? INT64_MAX : 0; }

private:
    static constexpr size_t kRamps = kRenderQuantum / BiquadRamp::kFrames;
    // The quantum's coefficient ramps, into `ramps` (kept on the render
    // thread's stack, where they stay in the nearest cache from one filter
    // to the next).
    void designAutomated(const float* f, bool cf, const float* Q, bool cq, const float* g, bool cg, const float* d,
                         bool cd, double sampleRate, BiquadRamp* ramps);

    BiquadType type_ = BiquadType::Lowpass;
    AudioParam frequency_, q_, gain_, detune_;

    // Render thread.
    BiquadType renderType_ = BiquadType::Lowpass;
    BiquadKernel kernels_[kMaxChannels];
    int channels_ = 1;
    // The last design for constant parameters, kept (prepared for the
    // kernel) while they stay.
    struct Design {
        BiquadType type;
        float frequency, Q, gain, detune;
        bool operator==(const Design&) const = default;
    };
    Design lastDesign_{BiquadType::Lowpass, -1.f, 0.f, 0.f, 0.f};
    BiquadBlock prepared_{};
};

}  // namespace wa
