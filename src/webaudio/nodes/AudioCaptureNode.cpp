/*
 * Copies each rendered quantum of its input into a ring of interleaved frames that a consumer
 * thread drains with read(). Two ever-growing frame counters give the fill level as their
 * difference: written_ is advanced only by process() and read_ only by read(). Release stores
 * paired with acquire loads make the frames visible before the counter that announces them.
 */
#include "webaudio/nodes/AudioCaptureNode.h"

#include <algorithm>

namespace wa {

namespace {
size_t powerOfTwoAtLeast(size_t n) {
    // Doubling from one quantum keeps the capacity a power of two, which the masks below rely on;
    // a request of zero still yields one quantum.
    size_t p = kRenderQuantum;
    while (p < n) p <<= 1;
    return p;
}
}  // namespace

AudioCaptureNode::AudioCaptureNode(BaseAudioContext& context, int channels, size_t capacityFrames)
    : AudioNode(context, 1, 0, ChannelConfig{channels, ChannelCountMode::Explicit, ChannelInterpretation::Speakers}),
      channels_(channels),
      capacity_(powerOfTwoAtLeast(capacityFrames)),
      ring_(capacity_ * static_cast<size_t>(channels)) {}

size_t AudioCaptureNode::availableFrames() const {
    return static_cast<size_t>(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed));
}

size_t AudioCaptureNode::read(float* dst, size_t maxFrames) {
    const uint64_t r = read_.load(std::memory_order_relaxed);
    const uint64_t w = written_.load(std::memory_order_acquire);
    const size_t n = std::min<size_t>(maxFrames, static_cast<size_t>(w - r));
    const auto ch = static_cast<size_t>(channels_);
    for (size_t i = 0; i < n; ++i) {
        const size_t slot = static_cast<size_t>((r + i) & (capacity_ - 1)) * ch;
        std::copy(&ring_[slot], &ring_[slot] + ch, dst + i * ch);
    }
    // Publishes the freed slots only after the copy, so process() cannot overwrite frames still
    // being read.
    read_.store(r + n, std::memory_order_release);
    return n;
}

void AudioCaptureNode::process(const RenderQuantum&) {
    if (!capturing_.load(std::memory_order_relaxed)) return;
    const AudioBus& in = input(0);  // already mixed to channels_ (explicit mode)
    const uint64_t w = written_.load(std::memory_order_relaxed);
    const uint64_t r = read_.load(std::memory_order_acquire);
    // When there is less free room than a quantum, the whole quantum is dropped rather than part
    // of it.
    if (capacity_ - static_cast<size_t>(w - r) < kRenderQuantum) {
        dropped_.fetch_add(kRenderQuantum, std::memory_order_relaxed);
        return;
    }
    const auto ch = static_cast<size_t>(channels_);
    for (size_t i = 0; i < kRenderQuantum; ++i) {
        float* frame = &ring_[static_cast<size_t>((w + i) & (capacity_ - 1)) * ch];
        for (size_t c = 0; c < ch; ++c)
            frame[c] = in.silent || static_cast<int>(c) >= in.channels ? 0.f : in.channel(static_cast<int>(c))[i];
    }
    written_.store(w + kRenderQuantum, std::memory_order_release);
}

}  // namespace wa
