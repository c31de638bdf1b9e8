#pragma once

#include <atomic>

#include "webaudio/AudioNode.h"
#include "webaudio/dsp/CompressorKernel.h"

namespace wa {

// Stereo-linked compressor. Takes up to two channels and always outputs two
// (a mono input plays on both). The audio comes out 6 ms late: the detector
// looks that far ahead.
class DynamicsCompressorNode final : public AudioNode {
public:
    explicit DynamicsCompressorNode(BaseAudioContext& context);

    // All k-rate: the value at the start of each quantum holds for all of it.
    AudioParam& threshold() { return threshold_; }
    AudioParam& knee() { return knee_; }
    AudioParam& ratio() { return ratio_; }
    AudioParam& attack() { return attack_; }
    AudioParam& release() { return release_; }

    // Gain reduction in dB (<= 0) metered at the end of the last rendered
    // quantum; readable from any thread.
    float reduction() const { return reduction_.load(std::memory_order_relaxed); }

    double tailTime() const override;
    void process(const RenderQuantum& q) override;

protected:
    // At most two channels, and never "max" (the output is fixed at two).
    Result checkChannelConfig(const ChannelConfig& c) const override;

private:
    AudioParam threshold_, knee_, ratio_, attack_, release_;
    std::atomic<float> reduction_{0};

    // Render thread.
    CompressorKernel kernel_;
    // Seconds from the end of the last non-silent input until the node may
    // idle: the look-ahead plus the time the meter needs to settle.
    double holdSeconds_;
    // End of the last quantum whose input was not silent (seconds). Starts at
    // 0, so a compressor that has heard nothing still runs its start-up
    // recovery for the hold time, as the browser engines do.
    double lastSoundEnd_ = 0;
};

}  // namespace wa
