#include "webaudio/AudioContext.h"

#include <algorithm>
#include <chrono>

namespace wa {

std::unique_ptr<AudioContext> AudioContext::create(const AudioContextOptions& options) {
    std::unique_ptr<AudioDevice> device;
    if (!options.nullDevice) device = AudioDevice::openDefaultOutput(nullptr);
    if (device) {
        auto ctx = std::make_unique<AudioContext>(std::move(device), false);
        if (ctx->device_) return ctx;
    }
    return std::make_unique<AudioContext>(AudioDevice::openNull(options.nullSampleRate, 2), true);
}

AudioContext::AudioContext(std::unique_ptr<AudioDevice> device, bool isNull)
    : BaseAudioContext(device->channels(), device->sampleRate()),
      device_(std::move(device)),
      deviceName_(device_->name()),
      nullDevice_(isNull) {
    const bool ok = device_->start([this](float* out, size_t frames, int channels) { render(out, frames, channels); });
    if (!ok) device_.reset();
}

AudioContext::~AudioContext() {
    if (device_) device_->stop();
    shutdownRendering();
}

double AudioContext::takeRenderLoad() {
    const uint64_t busy = busyNs_.exchange(0, std::memory_order_relaxed);
    const uint64_t frames = deliveredFrames_.exchange(0, std::memory_order_relaxed);
    if (frames == 0) return 0;
    return double(busy) * 1e-9 / (double(frames) / sampleRate());
}

void AudioContext::render(float* out, size_t frames, int channels) {
    setRenderThread(true);
    const auto began = std::chrono::steady_clock::now();
    size_t done = 0;
    while (done < frames) {
        if (pendingOffset_ == kRenderQuantum) {
            pending_ = &renderQuantum();
            pendingOffset_ = 0;
            quanta_.fetch_add(1, std::memory_order_relaxed);
        }
        const size_t n = std::min(frames - done, kRenderQuantum - pendingOffset_);
        const AudioBus& bus = *pending_;
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) {
                const float v = bus.silent || c >= bus.channels ? 0.f : bus.channel(c)[pendingOffset_ + i];
                out[(done + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
            }
        done += n;
        pendingOffset_ += n;
    }
    const auto spent = std::chrono::steady_clock::now() - began;
    busyNs_.fetch_add(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()),
                      std::memory_order_relaxed);
    deliveredFrames_.fetch_add(frames, std::memory_order_relaxed);
}

}  // namespace wa
