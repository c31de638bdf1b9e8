/*
 * Declares a wave-shaping node whose curve and oversampling are set from the control thread and
 * mirrored into render-thread fields: per-channel kernels, the active curve pointer and size, the
 * channel count and the silent run.
 */
#pragma once

#include <memory>
#include <vector>

#include "webaudio/AudioNode.h"
#include "webaudio/dsp/WaveShaperKernel.h"

namespace wa {

enum class OverSampleType { None, X2, X4 };

class WaveShaperNode final : public AudioNode {
public:
    explicit WaveShaperNode(BaseAudioContext& context);

    // Returns the empty_ member when no curve is set, so the reference stays valid.
    const std::vector<float>& curve() const { return curve_ ? *curve_ : empty_; }
    // An empty curve passes the input through; a curve of one value is refused.
    Result setCurve(const std::vector<float>& curve);
    OverSampleType oversample() const { return oversample_; }
    void setOversample(OverSampleType type);

    double tailTime() const override { return 0.01; }
    void process(const RenderQuantum& q) override;

private:
    std::shared_ptr<const std::vector<float>> curve_;
    std::vector<float> empty_;
    OverSampleType oversample_ = OverSampleType::None;

    // Render thread.
    WaveShaperKernel kernels_[kMaxChannels];
    int channels_ = 1;
    const float* renderCurve_ = nullptr;
    size_t renderCurveSize_ = 0;
    size_t silentRun_ = 0;
};

}  // namespace wa
