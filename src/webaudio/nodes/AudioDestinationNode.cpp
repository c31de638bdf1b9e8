/*
 * A sink node whose input, mixed to a fixed channel count, is left to the context; it refuses
 * configurations wider than the device.
 */
#include "webaudio/nodes/AudioDestinationNode.h"

namespace wa {

AudioDestinationNode::AudioDestinationNode(BaseAudioContext& context, int channels)
    : AudioNode(context, 1, 0, ChannelConfig{channels, ChannelCountMode::Explicit, ChannelInterpretation::Speakers}),
      maxChannels_(channels) {}

Result AudioDestinationNode::checkChannelConfig(const ChannelConfig& c) const {
    if (c.count > maxChannels_) return Result::fail(Error::IndexSize, "more channels than the device has");
    return Result::ok();
}

}  // namespace wa
