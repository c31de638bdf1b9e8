#pragma once

#include <cstdint>

namespace lido {

// Maps the monotonic millisecond clock onto an audio context's frames, so
// that something timed on the song clock can be placed on the audio clock.
// The render thread runs ahead of the device by up to a buffer and publishes
// its frame count in bursts; the mapping is fixed when first observed and
// afterwards moves only when the two clocks drift apart by more than such a
// burst, one frame per observation, so the rhythm of what is scheduled stays
// exact.
class AudioClockMap {
public:
    explicit AudioClockMap(double sampleRate) : framesPerMs_(sampleRate / 1000.0) {}

    // Once per display frame: the time now and the frames rendered so far.
    // True when the mapping moved.
    bool observe(double nowMs, int64_t renderedFrames);
    // Starts over from this observation.
    void reset(double nowMs, int64_t renderedFrames);
    bool valid() const { return valid_; }

    double frameAt(double ms) const { return ms * framesPerMs_ + offset_; }
    double framesPerMs() const { return framesPerMs_; }

    // Drift beyond this many frames is followed (a few device buffers).
    static constexpr double kDeadBand = 1024;
    // How long a window of observations the leading edge is taken over.
    static constexpr double kWindowMs = 2000;

private:
    double framesPerMs_;
    double offset_ = 0;
    bool valid_ = false;
    double windowStartMs_ = 0;
    double windowMax_ = 0;
    double lastWindowMax_ = 0;
};

}  // namespace lido
