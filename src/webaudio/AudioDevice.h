#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wa {

// Frames per block asked of a device when none is named: under 3 ms at 48 kHz.
// A device that cannot take it plays at the nearest size it can.
constexpr unsigned kPreferredDeviceFrames = 128;
// The block a device at the preferred size moves to when, on a busy machine,
// it keeps running dry at that size (over 5 ms at 48 kHz).
constexpr unsigned kRoomierDeviceFrames = 256;
// The null output's block: it has no listener waiting, and fewer wake-ups
// cost less.
constexpr unsigned kNullDeviceFrames = 256;

// Which output to open and how. Empty names mean the system's default; zero
// numbers mean the device's own preference (for the buffer, 128 frames where
// the device takes it).
struct AudioOutputRequest {
    std::string api;     // "pulse", "alsa", "jack", ... (RtAudio's short API names)
    std::string device;  // a device name as listed, for that API
    unsigned bufferFrames = 0;
    unsigned sampleRate = 0;
    int channels = 0;  // 0: stereo when the device has two channels, else mono

    bool isDefault() const { return api.empty() && device.empty(); }
    // "pulse:Null Output", "alsa", "the default output".
    std::string describe() const;
};

struct AudioOutputInfo {
    std::string api;         // short name, as `--audio-device` takes it
    std::string apiDisplay;  // "PulseAudio", "ALSA"
    std::string device;
    unsigned outputChannels = 0;
    unsigned preferredRate = 0;
    bool isDefault = false;  // the default output of its API
};

// Where a realtime context's frames go. `render` is called on the device's
// thread to fill interleaved float frames; `underflowed` says the device
// reported that it ran dry before this call; `wakeLateUs` is how late the
// device's thread woke for this call, in microseconds, where the device
// knows it (the null device), and negative where it does not.
class AudioDevice {
public:
    using RenderCallback =
        std::function<void(float* interleaved, size_t frames, int channels, bool underflowed, double wakeLateUs)>;
    virtual ~AudioDevice() = default;
    virtual float sampleRate() const = 0;
    virtual int channels() const = 0;
    virtual unsigned bufferFrames() const = 0;
    virtual std::string name() const = 0;
    virtual bool start(RenderCallback render, std::string* whyNot = nullptr) = 0;
    virtual void stop() = 0;
    // True once the stream has reported an error it does not recover from.
    // Any thread.
    virtual bool failed() const { return false; }
    // The null output: no listener is waiting on its blocks, so its thread
    // may sleep between them for as long as there is nothing to play.
    virtual bool isNull() const { return false; }

    // An output through RtAudio, or null (with the reason) when none matches.
    static std::unique_ptr<AudioDevice> openOutput(const AudioOutputRequest& request, std::string* whyNot);
    // The short names of the APIs this build has, most wanted first: a sound
    // server before raw ALSA.
    static std::vector<std::string> apiNames();
    // Whether this build has an audio API of that name ("alsa", "PulseAudio").
    static bool isApiName(const std::string& name);
    // The outputs every compiled-in API can see now.
    static std::vector<AudioOutputInfo> listOutputs();
    // Renders at the wall clock's pace and throws the frames away, so the
    // audio clock runs on machines with no sound card. A block that is
    // ready later than a device with one spare buffer would have needed it
    // counts as an underflow.
    // Zero frames: kNullDeviceFrames.
    static std::unique_ptr<AudioDevice> openNull(float sampleRate, int channels, unsigned bufferFrames = 0);
};

}  // namespace wa
