#pragma once

#include <cstdint>
#include <vector>

#include "webaudio/AudioNode.h"

namespace wa {

// A delay line with an a-rate delay time, read with linear interpolation.
class DelayNode final : public AudioNode {
public:
    DelayNode(BaseAudioContext& context, double maxDelayTime);
    AudioParam& delayTime() { return delayTime_; }
    double maxDelayTime() const { return maxDelay_; }

    bool isDelay() const override { return true; }
    double tailTime() const override { return maxDelay_; }
    void process(const RenderQuantum& q) override;

private:
    static constexpr int kChannels = 2;  // the line keeps at most a stereo signal

    template <bool Constant>
    void readPositions(const float* delay, double sampleRate, int32_t* first, int32_t* second, double* weight) const;

    double maxDelay_;
    AudioParam delayTime_;
    size_t length_;
    std::vector<float> line_[kChannels];
    size_t writeIndex_ = 0;
    size_t silentRun_;     // frames of silence written in a row
    int channels_ = 1;     // channels the line holds now
};

}  // namespace wa
