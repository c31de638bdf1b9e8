/*
 * Renders on the caller's thread, one quantum at a time, into a buffer allocated up front. The
 * thread counts as the render thread only while renderQuantum runs, and events are pumped after
 * each quantum, so notifications arrive between quanta.
 */
#include "webaudio/OfflineAudioContext.h"

#include <algorithm>

namespace wa {

std::unique_ptr<OfflineAudioContext> OfflineAudioContext::create(int channels, size_t length, float sampleRate) {
    // Written as a negated test so a NaN sample rate is refused too; the rate must lie within 3000
    // to 768000 Hz.
    if (channels < 1 || channels > kMaxChannels || length < 1 || !(sampleRate >= 3000 && sampleRate <= 768000))
        return nullptr;
    return std::make_unique<OfflineAudioContext>(channels, length, sampleRate);
}

OfflineAudioContext::OfflineAudioContext(int channels, size_t length, float sampleRate)
    : BaseAudioContext(channels, sampleRate), length_(length),
      output_(std::make_shared<AudioBuffer>(channels, length, sampleRate)) {}

OfflineAudioContext::~OfflineAudioContext() { shutdownRendering(); }

size_t OfflineAudioContext::renderFrames(size_t frames) {
    const size_t target = std::min(length_, written_ + frames);
    const size_t start = written_;
    while (written_ < target) {
        // Offline rendering runs quantum by quantum; a request that ends
        // mid-quantum keeps the remainder for the next call.
        const size_t quantumStart = static_cast<size_t>(currentFrame());
        // A request that stops inside a quantum leaves written_ below currentFrame(); the next
        // call then renders nothing and only advances written_ over frames already copied.
        if (quantumStart <= written_) {
            setRenderThread(true);
            const AudioBus& bus = renderQuantum();
            setRenderThread(false);
            const int channels = output_->numberOfChannels();
            // The last quantum is clipped to the buffer's length; channels the bus lacks, or a bus
            // marked silent, are written as zeros.
            const size_t n = std::min(kRenderQuantum, length_ - quantumStart);
            for (int c = 0; c < channels; ++c) {
                float* dst = output_->getChannelData(c) + quantumStart;
                if (bus.silent || c >= bus.channels) std::fill(dst, dst + n, 0.f);
                else std::copy(bus.channel(c), bus.channel(c) + n, dst);
            }
            pumpEvents();
        }
        written_ = std::min(target, static_cast<size_t>(currentFrame()));
    }
    return written_ - start;
}

std::shared_ptr<AudioBuffer> OfflineAudioContext::startRendering() {
    renderFrames(length_ - written_);
    return output_;
}

}  // namespace wa
