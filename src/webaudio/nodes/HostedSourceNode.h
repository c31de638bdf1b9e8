#pragma once

#include <cstdint>
#include <memory>

#include "webaudio/AudioNode.h"

namespace wa {

// Frames made by the application on the render thread, for a player the
// engine does not know (a SoundFont synthesizer, say). The renderer must be
// real-time safe: no allocation, no lock the control thread may hold, no I/O.
class HostedRenderer {
public:
    virtual ~HostedRenderer() = default;
    // Fills `channels` planes of `frames` samples; returns false when it
    // produced silence (the planes are then ignored).
    virtual bool render(float* const* planes, int channels, size_t frames) = 0;
    // The same, told which frame of the context's timeline the first one is:
    // for a renderer that places events on the audio clock.
    virtual bool renderAt(int64_t firstFrame, float* const* planes, int channels, size_t frames) {
        (void)firstFrame;
        return render(planes, channels, frames);
    }
};

class HostedSourceNode final : public AudioNode {
public:
    HostedSourceNode(BaseAudioContext& context, int channels);

    // Null stops the node making sound. The old renderer is released on the
    // control thread once the render thread has let go of it.
    void setRenderer(std::shared_ptr<HostedRenderer> renderer);
    const std::shared_ptr<HostedRenderer>& renderer() const { return renderer_; }

    bool isActiveSource() const override { return renderer_ != nullptr; }
    // Without a renderer the node only ever gives silence.
    bool outputMayBeMultichannel(bool) const override { return channels_ > 1 && renderer_; }
    void process(const RenderQuantum& q) override;

private:
    int channels_;
    std::shared_ptr<HostedRenderer> renderer_;
    HostedRenderer* rendering_ = nullptr;  // render thread
};

}  // namespace wa
