/*
 * Plays frames made by an application renderer: the control thread owns it through a shared
 * pointer, while the render thread reads only a raw pointer delivered by a posted command.
 */
#include "webaudio/nodes/HostedSourceNode.h"

#include "webaudio/BaseAudioContext.h"

namespace wa {

HostedSourceNode::HostedSourceNode(BaseAudioContext& context, int channels)
    : AudioNode(context, 0, 1, ChannelConfig{channels, ChannelCountMode::Explicit, ChannelInterpretation::Speakers}),
      channels_(channels) {}

void HostedSourceNode::setRenderer(std::shared_ptr<HostedRenderer> renderer) {
    HostedRenderer* raw = renderer.get();
    std::shared_ptr<HostedRenderer> old = std::move(renderer_);
    renderer_ = std::move(renderer);
    // Only a change from no renderer to one notifies the context of changed channels.
    if (raw && !old) context().channelsChanged();
    // The old renderer rides in the command, so it stays alive until the render thread has
    // switched to raw.
    context().post([this, raw, old = std::move(old)] { rendering_ = raw; });
}

void HostedSourceNode::process(const RenderQuantum& q) {
    AudioBus& out = output(0);
    if (!rendering_) {
        out.silence(channels_);
        return;
    }
    float* planes[kMaxChannels];
    for (int c = 0; c < channels_; ++c) planes[c] = out.channel(c);
    out.setChannels(channels_);
    out.silent = false;
    if (!rendering_->renderAt(q.frame, planes, channels_, kRenderQuantum)) out.zero();  // planes may hold anything
}

}  // namespace wa
