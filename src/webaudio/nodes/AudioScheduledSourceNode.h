#pragma once

#include <cstdint>
#include <functional>

#include "webaudio/AudioNode.h"
#include "webaudio/BaseAudioContext.h"

namespace wa {

// A source that plays between a start and a stop time on the audio clock and
// reports on the control thread when it has ended.
class AudioScheduledSourceNode : public AudioNode {
public:
    AudioScheduledSourceNode(BaseAudioContext& context, int outputs);

    Result start(double when = 0);
    Result stop(double when = 0);
    std::function<void()> onended;

    bool isActiveSource() const override { return started_ && !endedDelivered_; }
    EndedNotice* endedNotice() { return &notice_; }
    void deliverEnded();  // control thread
    int64_t silentUntil() const override;

protected:
    // Render thread: the frames [begin, end) of this quantum during which the
    // source plays. Outside them the output must be silent.
    struct Span {
        size_t begin = 0, end = 0;
        bool empty() const { return end <= begin; }
        bool whole() const { return begin == 0 && end == kRenderQuantum; }
    };
    Span playingSpan(const RenderQuantum& q);
    // Render thread: the source has nothing more to play (a buffer ran out).
    void finish();
    int64_t startFrame() const { return startFrame_; }
    bool renderEnded() const { return renderEnded_; }

private:
    bool started_ = false;
    bool stopCalled_ = false;
    bool endedDelivered_ = false;

    int64_t startFrame_ = INT64_MAX;
    int64_t stopFrame_ = INT64_MAX;
    bool renderEnded_ = false;
    EndedNotice notice_;
};

}  // namespace wa
