#pragma once

#include "webaudio/AudioNode.h"

namespace wa {

class GainNode final : public AudioNode {
public:
    explicit GainNode(BaseAudioContext& context);
    AudioParam& gain() { return gain_; }
    void process(const RenderQuantum& q) override;
    bool restsForGood() const override { return output(0).silent; }

private:
    AudioParam gain_;
};

}  // namespace wa
