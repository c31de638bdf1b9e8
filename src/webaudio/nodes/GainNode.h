#pragma once

#include "webaudio/AudioNode.h"

namespace wa {

class GainNode final : public AudioNode {
public:
    explicit GainNode(BaseAudioContext& context);
    AudioParam& gain() { return gain_; }
    void process(const RenderQuantum& q) override;
    // In place of process() when its single source has rendered straight into
    // this node's output: the quantum's gain applied there.
    void scaleOutputInPlace(const RenderQuantum& q);
    int64_t silentUntil() const override { return output(0).silent ? INT64_MAX : 0; }

private:
    AudioParam gain_;
};

}  // namespace wa
