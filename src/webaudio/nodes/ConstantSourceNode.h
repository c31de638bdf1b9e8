/*
 * Declares a one-output scheduled source that emits its offset parameter and reports its output as
 * never multichannel.
 */
#pragma once

#include "webaudio/nodes/AudioScheduledSourceNode.h"

namespace wa {

class ConstantSourceNode final : public AudioScheduledSourceNode {
public:
    explicit ConstantSourceNode(BaseAudioContext& context);
    AudioParam& offset() { return offset_; }
    bool outputMayBeMultichannel(bool) const override { return false; }
    void process(const RenderQuantum& q) override;

private:
    AudioParam offset_;
};

}  // namespace wa
