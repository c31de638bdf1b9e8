#include "webaudio/nodes/ConvolverNode.h"

#include <vector>

#include "webaudio/BaseAudioContext.h"
#include "webaudio/dsp/Convolver.h"

namespace wa {

ConvolverNode::ConvolverNode(BaseAudioContext& context)
    : AudioNode(context, 1, 1, ChannelConfig{2, ChannelCountMode::ClampedMax, ChannelInterpretation::Speakers}) {}

ConvolverNode::~ConvolverNode() = default;

Result ConvolverNode::checkChannelConfig(const ChannelConfig& c) const {
    if (c.count > 2) return Result::fail(Error::NotSupported, "a convolver takes at most 2 channels");
    if (c.mode == ChannelCountMode::Max) return Result::fail(Error::NotSupported, "a convolver cannot use max mode");
    return Result::ok();
}

double ConvolverNode::tailTime() const { return buffer_ ? buffer_->duration() : 0.0; }

Result ConvolverNode::setBuffer(std::shared_ptr<AudioBuffer> buffer) {
    std::unique_ptr<Convolver> next;
    if (buffer) {
        const int channels = buffer->numberOfChannels();
        if (channels != 1 && channels != 2 && channels != 4)
            return Result::fail(Error::NotSupported, "an impulse needs 1, 2 or 4 channels");
        if (buffer->sampleRate() != context().sampleRate())
            return Result::fail(Error::NotSupported, "the impulse's sample rate differs from the context's");
        std::vector<const float*> planes;
        for (int c = 0; c < channels; ++c) planes.push_back(buffer->getChannelData(c));
        next = std::make_unique<Convolver>(planes.data(), channels, buffer->length(), context().sampleRate(), normalize_,
                                           ConvolverLayout{}, stereoInput_);
    }
    shapes_ = next ? next->stages() : std::vector<ConvolverStage::Shape>{};
    buffer_ = std::move(buffer);
    // The old convolver travels back with the command and is freed here.
    context().post([this, next = std::move(next)]() mutable { std::swap(convolver_, next); });
    return Result::ok();
}

void ConvolverNode::mayHearMultichannel() {
    if (stereoInput_) return;
    stereoInput_ = true;
    if (shapes_.empty()) return;
    // Made here and handed over: the render thread only swaps it in, and the
    // empty storage it gives back is freed here with the command.
    context().post([this, lane = Convolver::makeSecondLane(shapes_)]() mutable {
        if (convolver_) convolver_->adoptSecondLane(*lane);
    });
}

void ConvolverNode::process(const RenderQuantum&) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    if (!convolver_) {
        out.silence(2);
        return;
    }
    // Once the input has been silent for longer than the impulse, the
    // convolver only produces zeros; say so, so what follows can rest.
    silentRun_ = in.silent ? silentRun_ + kRenderQuantum : 0;
    const bool rungOut = silentRun_ > convolver_->tailFrames() + 2 * kRenderQuantum;
    const float* planes[2] = {in.channel(0), in.channels > 1 ? in.channel(1) : in.channel(0)};
    float* outs[2] = {out.channel(0), out.channel(1)};
    out.setChannels(2);
    convolver_->process(planes, in.channels > 1 ? 2 : 1, outs);
    out.silent = false;
    if (rungOut) out.silence(2);
}

}  // namespace wa
