#pragma once

#include <functional>
#include <memory>
#include <string>

namespace wa {

// Where a realtime context's frames go. `render` is called on the device's
// thread to fill interleaved float frames.
class AudioDevice {
public:
    using RenderCallback = std::function<void(float* interleaved, size_t frames, int channels)>;
    virtual ~AudioDevice() = default;
    virtual float sampleRate() const = 0;
    virtual int channels() const = 0;
    virtual std::string name() const = 0;
    virtual bool start(RenderCallback render) = 0;
    virtual void stop() = 0;

    // The system's default output through RtAudio, or null when there is none.
    static std::unique_ptr<AudioDevice> openDefaultOutput(std::string* whyNot);
    // Renders at the wall clock's pace and throws the frames away, so the
    // audio clock runs on machines with no sound card.
    static std::unique_ptr<AudioDevice> openNull(float sampleRate, int channels);
};

}  // namespace wa
