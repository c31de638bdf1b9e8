#pragma once

#include "webaudio/AudioNode.h"

namespace wa {

// The end of the graph: its input, mixed to the device's channel count, is
// what the context plays.
class AudioDestinationNode final : public AudioNode {
public:
    AudioDestinationNode(BaseAudioContext& context, int channels);
    int maxChannelCount() const { return maxChannels_; }
    void process(const RenderQuantum&) override {}

protected:
    Result checkChannelConfig(const ChannelConfig& c) const override;

private:
    int maxChannels_;
};

}  // namespace wa
