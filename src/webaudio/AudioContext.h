#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "webaudio/AudioDevice.h"
#include "webaudio/BaseAudioContext.h"

namespace wa {

struct AudioContextOptions {
    bool nullDevice = false;   // skip the sound card even when there is one
    float nullSampleRate = 48000;
};

// Plays the graph on the default output device, or on the null device when
// there is none, in 128-frame render quanta on the device's thread.
class AudioContext final : public BaseAudioContext {
public:
    static std::unique_ptr<AudioContext> create(const AudioContextOptions& options = {});
    ~AudioContext() override;

    const std::string& deviceName() const { return deviceName_; }
    bool isNullDevice() const { return nullDevice_; }
    // Quanta rendered since start, for diagnostics.
    uint64_t renderedQuanta() const { return quanta_.load(std::memory_order_relaxed); }
    // Rendering time over audio time since the last call: the share of the
    // device's budget the graph uses (1 = all of it).
    double takeRenderLoad();

    AudioContext(std::unique_ptr<AudioDevice> device, bool isNull);

private:
    void render(float* interleaved, size_t frames, int channels);

    std::unique_ptr<AudioDevice> device_;
    std::string deviceName_;
    bool nullDevice_;
    std::atomic<uint64_t> quanta_{0};
    std::atomic<uint64_t> busyNs_{0};
    std::atomic<uint64_t> deliveredFrames_{0};
    // Frames of the last quantum not yet handed to the device.
    const AudioBus* pending_ = nullptr;
    size_t pendingOffset_ = kRenderQuantum;
};

}  // namespace wa
