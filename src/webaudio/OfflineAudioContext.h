#pragma once

#include <memory>

#include "webaudio/AudioBuffer.h"
#include "webaudio/BaseAudioContext.h"

namespace wa {

// Renders on the calling thread, as fast as it can, deterministically.
class OfflineAudioContext final : public BaseAudioContext {
public:
    // Null when the arguments are out of range.
    static std::unique_ptr<OfflineAudioContext> create(int channels, size_t length, float sampleRate);
    OfflineAudioContext(int channels, size_t length, float sampleRate);
    ~OfflineAudioContext() override;

    size_t length() const { return length_; }
    // Renders up to `frames` more frames (fewer at the end), delivering
    // notifications between quanta. Returns the frames rendered.
    size_t renderFrames(size_t frames);
    // Renders everything left and returns the whole result.
    std::shared_ptr<AudioBuffer> startRendering();
    const std::shared_ptr<AudioBuffer>& renderedBuffer() const { return output_; }

private:
    size_t length_;
    size_t written_ = 0;
    std::shared_ptr<AudioBuffer> output_;
};

}  // namespace wa
