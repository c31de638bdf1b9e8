#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "webaudio/AudioNode.h"

namespace wa {

// Hands every rendered frame of its input to a consumer on another thread,
// through a lock-free single-producer single-consumer ring of interleaved
// frames. When the consumer falls behind, whole quanta are dropped and
// counted; the render thread never waits.
class AudioCaptureNode final : public AudioNode {
public:
    AudioCaptureNode(BaseAudioContext& context, int channels, size_t capacityFrames);

    int channels() const { return channels_; }
    // Capturing starts and stops at the next quantum.
    void setCapturing(bool on) { capturing_.store(on, std::memory_order_relaxed); }
    bool capturing() const { return capturing_.load(std::memory_order_relaxed); }

    // Consumer thread: copies up to maxFrames interleaved frames into dst and
    // returns how many.
    size_t read(float* dst, size_t maxFrames);
    size_t availableFrames() const;
    // Frames dropped because the ring was full.
    uint64_t droppedFrames() const { return dropped_.load(std::memory_order_relaxed); }

    void process(const RenderQuantum& q) override;

private:
    int channels_;
    size_t capacity_;  // frames; a power of two
    std::vector<float> ring_;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> read_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<bool> capturing_{false};
    AudioBus mixed_;
};

}  // namespace wa
