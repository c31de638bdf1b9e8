#pragma once

#include <memory>
#include <vector>

#include "webaudio/AudioBuffer.h"
#include "webaudio/AudioNode.h"
#include "webaudio/dsp/ConvolverStage.h"

namespace wa {

class Convolver;

// Convolution with an impulse response of 1, 2 or 4 channels; stereo out.
class ConvolverNode final : public AudioNode {
public:
    explicit ConvolverNode(BaseAudioContext& context);
    ~ConvolverNode() override;

    bool normalize() const { return normalize_; }
    // Applies to the next buffer set, as in Web Audio.
    void setNormalize(bool normalize) { normalize_ = normalize; }
    const std::shared_ptr<AudioBuffer>& buffer() const { return buffer_; }
    // Null clears the impulse. Refused for a channel count other than 1, 2
    // or 4, or a sample rate other than the context's.
    Result setBuffer(std::shared_ptr<AudioBuffer> buffer);

    // Whether the convolver keeps (or is being given) state for a second
    // input channel.
    bool takesStereoInput() const { return stereoInput_; }

    double tailTime() const override;
    void mayHearMultichannel() override;
    bool outputMayBeMultichannel(bool) const override { return true; }
    void process(const RenderQuantum& q) override;

protected:
    Result checkChannelConfig(const ChannelConfig& c) const override;

private:
    bool normalize_ = true;
    std::shared_ptr<AudioBuffer> buffer_;
    // The convolver keeps state for a second input channel only once
    // something that can carry one is connected upstream.
    bool stereoInput_ = false;
    std::vector<ConvolverStage::Shape> shapes_;  // of the convolver last built

    // Render thread.
    std::unique_ptr<Convolver> convolver_;
    size_t silentRun_ = 0;
};

}  // namespace wa
