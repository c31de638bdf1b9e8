/*
 * Checks the requested shape, then allocates one zero-filled plane of `length` samples per
 * channel.
 */
#include "webaudio/AudioBuffer.h"

#include "webaudio/AudioBus.h"

namespace wa {

std::shared_ptr<AudioBuffer> AudioBuffer::create(int channels, size_t length, float sampleRate) {
    // A NaN sample rate fails both comparisons, so it is refused like any other out-of-range
    // value.
    if (channels < 1 || channels > 32 || length < 1 || length > (size_t(1) << 31) ||
        !(sampleRate >= 3000 && sampleRate <= 768000))
        return nullptr;
    return std::make_shared<AudioBuffer>(channels, length, sampleRate);
}

AudioBuffer::AudioBuffer(int channels, size_t length, float sampleRate) : length_(length), sampleRate_(sampleRate) {
    data_.reserve(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) data_.emplace_back(length, 0.f);
}

}  // namespace wa
