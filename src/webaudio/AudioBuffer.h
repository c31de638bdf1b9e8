#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace wa {

// Sample data shared between the application and the sources that play it.
class AudioBuffer {
public:
    // Null when the channel count, length or sample rate is out of range.
    static std::shared_ptr<AudioBuffer> create(int channels, size_t length, float sampleRate);
    AudioBuffer(int channels, size_t length, float sampleRate);

    int numberOfChannels() const { return static_cast<int>(data_.size()); }
    size_t length() const { return length_; }
    float sampleRate() const { return sampleRate_; }
    double duration() const { return static_cast<double>(length_) / sampleRate_; }

    float* getChannelData(int c) { return data_[static_cast<size_t>(c)].data(); }
    const float* getChannelData(int c) const { return data_[static_cast<size_t>(c)].data(); }

private:
    size_t length_;
    float sampleRate_;
    std::vector<std::vector<float>> data_;
};

}  // namespace wa
