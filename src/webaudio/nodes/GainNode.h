#pragma once

#include "webaudio/AudioNode.h"

namespace wa {

class GainNode final : public AudioNode {
public:
    explicit GainNode(BaseAudioContext& context);
    AudioParam& gain() { return gain_; }
    void process(const RenderQuantum& q) override;
    // In place of process() when its single source renders straight into
    // this node's output: the quantum's gain, to be applied by that source
    // when it moves (`constant` false), and otherwise by scaleOutputInPlace.
    const float* gainFor(const RenderQuantum& q, bool& constant) { return gain_.process(q, constant); }
    void scaleOutputInPlace(const RenderQuantum& q);
    int64_t silentUntil() const override { return output(0).silent ? INT64_MAX : 0; }

private:
    AudioParam gain_;
};

}  // namespace wa
