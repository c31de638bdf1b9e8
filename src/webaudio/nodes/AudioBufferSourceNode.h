#pragma once

#include <memory>

#include "webaudio/AudioBuffer.h"
#include "webaudio/nodes/AudioScheduledSourceNode.h"

namespace wa {

class AudioBufferSourceNode final : public AudioScheduledSourceNode {
public:
    explicit AudioBufferSourceNode(BaseAudioContext& context);

    const std::shared_ptr<AudioBuffer>& buffer() const { return buffer_; }
    // A source takes one buffer; a second non-null buffer is refused.
    Result setBuffer(std::shared_ptr<AudioBuffer> buffer);
    AudioParam& playbackRate() { return playbackRate_; }
    AudioParam& detune() { return detune_; }
    bool loop() const { return loop_; }
    void setLoop(bool loop);
    Result setLoopPoints(double loopStart, double loopEnd);
    // Starts at `when`, `offset` seconds into the buffer.
    Result start(double when = 0, double offset = 0);

    void process(const RenderQuantum& q) override;

private:
    std::shared_ptr<AudioBuffer> buffer_;
    bool loop_ = false;
    AudioParam playbackRate_;
    AudioParam detune_;

    // Render thread.
    const AudioBuffer* playing_ = nullptr;
    bool renderLoop_ = false;
    double loopStart_ = 0, loopEnd_ = 0;
    double readIndex_ = 0;
    bool begun_ = false;
};

}  // namespace wa
