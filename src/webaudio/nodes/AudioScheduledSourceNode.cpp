/*
 * Schedules when a source plays. start() and stop() validate times on the control thread and post
 * frame numbers to the render thread, where playingSpan() turns them into the part of each quantum
 * to render and finish() reports the end once. silentUntil() tells the renderer when the node's
 * output can be skipped.
 */
#include "webaudio/nodes/AudioScheduledSourceNode.h"

#include <algorithm>
#include <cmath>

namespace wa {
namespace {

int64_t frameAt(double seconds, double sampleRate) {
    // Rounds to the nearest frame: 0.5 s at 44100 Hz gives frame 22050.
    return static_cast<int64_t>(std::llround(seconds * sampleRate));
}

Result checkTime(double when) {
    if (!std::isfinite(when)) return Result::fail(Error::InvalidValue, "time must be finite");
    if (when < 0) return Result::fail(Error::InvalidTime, "time must not be negative");
    return Result::ok();
}

}  // namespace

AudioScheduledSourceNode::AudioScheduledSourceNode(BaseAudioContext& context, int outputs)
    : AudioNode(context, 0, outputs, ChannelConfig{2, ChannelCountMode::Max, ChannelInterpretation::Speakers}) {
    notice_.node = this;
}

Result AudioScheduledSourceNode::start(double when) {
    if (Result r = checkTime(when); !r) return r;
    if (started_) return Result::fail(Error::InvalidState, "a source can be started only once");
    started_ = true;
    const int64_t frame = frameAt(when, context().sampleRate());
    context().post([this, frame] { startFrame_ = frame; });
    return Result::ok();
}

Result AudioScheduledSourceNode::stop(double when) {
    if (Result r = checkTime(when); !r) return r;
    if (!started_) return Result::fail(Error::InvalidState, "a source must be started before it is stopped");
    // stop() may be called again; each call posts a new stop frame.
    stopCalled_ = true;
    const int64_t frame = frameAt(when, context().sampleRate());
    context().post([this, frame] { stopFrame_ = frame; });
    return Result::ok();
}

void AudioScheduledSourceNode::deliverEnded() {
    endedDelivered_ = true;
    if (onended) {
        // Copying first keeps the running handler alive if it replaces onended.
        auto handler = onended;  // the handler may replace itself
        handler();
    }
}

int64_t AudioScheduledSourceNode::silentUntil() const {
    for (int o = 0; o < numberOfOutputs(); ++o)
        if (!output(o).silent) return 0;
    if (renderEnded_) return INT64_MAX;
    // Silent before its start; a source that has not been given one yet may
    // get it any time, so it runs on.
    return startFrame_ == INT64_MAX ? 0 : startFrame_;
}

void AudioScheduledSourceNode::finish() {
    if (renderEnded_) return;
    renderEnded_ = true;
    context().notifyEnded(this);
}

AudioScheduledSourceNode::Span AudioScheduledSourceNode::playingSpan(const RenderQuantum& q) {
    Span s;
    if (renderEnded_ || startFrame_ == INT64_MAX) return s;
    const int64_t end = q.frame + static_cast<int64_t>(kRenderQuantum);
    // Taking the later of the two turns a stop before the start into an empty span.
    const int64_t stop = std::max(stopFrame_, startFrame_);
    if (stop <= q.frame) {
        finish();
        return s;
    }
    // Example: a start 40 frames and a stop 100 frames into this quantum give the span 40 to 100,
    // and finish() runs because the stop falls inside the quantum.
    s.begin = static_cast<size_t>(std::clamp<int64_t>(startFrame_ - q.frame, 0, kRenderQuantum));
    s.end = static_cast<size_t>(std::clamp<int64_t>(stop - q.frame, 0, kRenderQuantum));
    if (stop <= end) finish();
    return s;
}

}  // namespace wa
