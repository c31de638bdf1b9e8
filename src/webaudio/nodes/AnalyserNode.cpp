/*
 * Passes audio through unchanged while feeding each rendered quantum into an analysis kernel, and
 * validates control-thread settings before handing them to that kernel.
 */
#include "webaudio/nodes/AnalyserNode.h"

#include <cmath>

namespace wa {

AnalyserNode::AnalyserNode(BaseAudioContext& context) : AudioNode(context, 1, 1, ChannelConfig{}) {}

Result AnalyserNode::setFftSize(size_t size) {
    if (!kernel_.setFftSize(size))
        return Result::fail(Error::IndexSize, "fftSize must be a power of two from 32 to 32768");
    return Result::ok();
}

Result AnalyserNode::setSmoothingTimeConstant(double tau) {
    // Written as a negated range test so that NaN is refused too.
    if (!(tau >= 0 && tau <= 1)) return Result::fail(Error::IndexSize, "smoothingTimeConstant must be in [0, 1]");
    kernel_.setSmoothingTimeConstant(tau);
    return Result::ok();
}

// Pairs the new value with the current other end, so moving past that end needs setDecibelRange.
Result AnalyserNode::setMinDecibels(double minDb) { return setDecibelRange(minDb, kernel_.maxDecibels()); }

Result AnalyserNode::setMaxDecibels(double maxDb) { return setDecibelRange(kernel_.minDecibels(), maxDb); }

Result AnalyserNode::setDecibelRange(double minDb, double maxDb) {
    // The order test runs first, so NaN fails with IndexSize; an infinite end that is still
    // ordered, such as -inf to -30, fails the finiteness check with InvalidValue.
    if (!(minDb < maxDb)) return Result::fail(Error::IndexSize, "minDecibels must be below maxDecibels");
    if (!std::isfinite(minDb) || !std::isfinite(maxDb))
        return Result::fail(Error::InvalidValue, "decibel limits must be finite");
    kernel_.setDecibelRange(minDb, maxDb);
    return Result::ok();
}

void AnalyserNode::process(const RenderQuantum&) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    // Silence goes into the history too: the display decays when the sound stops.
    const float* planes[kMaxChannels];
    for (int c = 0; c < in.channels; ++c) planes[c] = in.channel(c);
    kernel_.write(planes, in.channels, kRenderQuantum);
    if (in.silent) out.silence(in.channels);
    else out.copyFrom(in);
}

}  // namespace wa
