#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webaudio/AudioDevice.h"
#include "webaudio/BaseAudioContext.h"

namespace wa {

struct AudioContextOptions {
    bool nullDevice = false;  // skip the sound card even when there is one
    float nullSampleRate = 48000;
    AudioOutputRequest output;  // which device, its buffer and its rate
    // How often a lost device is tried again, and how long a device may go
    // without calling back before it counts as lost (a sound server starved
    // by a busy machine can hold a write for a good part of a second).
    double retrySeconds = 2.0;
    double stallSeconds = 2.0;
    // How the wanted device is opened again after a loss.
    std::function<std::unique_ptr<AudioDevice>(const AudioOutputRequest&, std::string* whyNot)> openOutput =
        &AudioDevice::openOutput;
    // Where what happens to the device is told; stderr when empty. Called on
    // the context's watchdog thread.
    std::function<void(const std::string&)> log;
};

// Times in microseconds (render quanta, wake-ups), one bucket per
// microsecond, the last bucket holding everything longer.
struct QuantumTimes {
    static constexpr size_t kBuckets = 4096;
    std::array<uint64_t, kBuckets> counts{};
    uint64_t total() const;
    // The time under which a share p (0..1) of the quanta took, in µs.
    double percentileUs(double p) const;
};

// Plays the graph on an output device in 128-frame render quanta on the
// device's thread. When the device is lost (its stream fails or stops
// calling back) a null device takes over at the same rate, so the audio
// clock goes on, and the device is tried again every few seconds. The
// watchdog thread that does this never takes a lock the render thread holds:
// the render thread only touches atomics.
class AudioContext final : public BaseAudioContext {
public:
    static std::unique_ptr<AudioContext> create(const AudioContextOptions& options = {});
    ~AudioContext() override;

    // The device frames go to now ("null output" on the fallback).
    std::string deviceName() const;
    // Playing on the null device, by request or because no device works.
    bool isNullDevice() const { return onNull_.load(std::memory_order_acquire); }
    // On the null device in place of a device that was wanted and is gone
    // (or never opened); it is being tried again.
    bool isOnFallback() const { return fallback_.load(std::memory_order_acquire); }
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    // Quanta rendered since start, for diagnostics.
    uint64_t renderedQuanta() const { return quanta_.load(std::memory_order_relaxed); }
    // Rendering time over audio time since the last call: the share of the
    // device's budget the graph uses (1 = all of it).
    double takeRenderLoad();
    // The render-quantum times since the last call.
    QuantumTimes takeQuantumTimes();
    // How late the device's thread woke for each block since the last call,
    // where the device tells (the null device): the system's delay, apart
    // from the time spent rendering.
    QuantumTimes takeWakeLateness();
    // Whether the thread that renders runs at real-time priority; false
    // until the device has called back once.
    bool rendersAtRealtimePriority() const { return realtime_.load(std::memory_order_acquire); }
    // The render thread's id (Linux tid), once it has rendered; 0 before.
    long renderThreadId() const { return renderThread_.load(std::memory_order_acquire); }

    // While nothing sounds and nobody is looking, the device is given
    // silence without the graph being rendered, and the audio clock stands
    // still; on the null output its thread sleeps until resumed. A change
    // posted to the graph resumes it too, before the change is rendered.
    // Control thread.
    void suspend() override;
    void resume() override;

    // `device` may be null, or fail to start (with the reason in `whyNot`):
    // the null device plays then, and unless the options ask for the null
    // device the wanted one is tried again.
    AudioContext(std::unique_ptr<AudioDevice> device, const AudioContextOptions& options,
                 std::string* whyNot = nullptr);

private:
    struct Retired;
    void onDeviceCallback(uint32_t generation, bool nullDevice, float* out, size_t frames, int channels,
                          bool underflowed, double wakeLateUs);
    void prepareRenderThread(uint32_t generation);
    void render(float* interleaved, size_t frames, int channels);
    bool startDevice(std::unique_ptr<AudioDevice> device, std::string* whyNot);
    // What to open: the wanted output, or each API's default in turn when no
    // output was named (a PulseAudio that is not running must not keep ALSA
    // from playing).
    static std::vector<AudioOutputRequest> candidates(const AudioOutputRequest& wanted);
    void watch();
    void switchToNull(const std::string& why);
    void tryDeviceAgain();
    // Opens and starts the first of the requested output's candidates that
    // plays at this context's rate; false when none does.
    bool startRequestedOutput();
    void reportUnderruns(std::chrono::steady_clock::time_point now);
    // At the default block size, a device that keeps running dry in its
    // first seconds is opened again with larger blocks, once.
    void growBlocksIfStarved(std::chrono::steady_clock::time_point now);
    void say(const std::string& line) const;

    AudioContextOptions options_;
    int channels_;
    // Watchdog thread only (and construction): the device playing now and
    // the devices being closed.
    std::unique_ptr<AudioDevice> device_;
    std::vector<std::unique_ptr<Retired>> retired_;
    std::chrono::steady_clock::time_point nextRetry_;
    std::chrono::steady_clock::time_point lastBeatChange_;
    uint64_t lastBeat_ = 0;
    std::chrono::steady_clock::time_point lastUnderrunReport_;
    uint64_t reportedUnderruns_ = 0;
    std::chrono::steady_clock::time_point deviceStarted_;
    uint64_t underrunsAtDeviceStart_ = 0;

    // Shared with readers on other threads.
    mutable std::mutex nameMutex_;  // never taken by the render thread
    std::string deviceName_;
    std::atomic<bool> onNull_{false};
    std::atomic<bool> fallback_{false};

    // Render thread → others.
    std::atomic<uint32_t> activeGeneration_{0};
    uint32_t nextGeneration_ = 1;
    std::atomic<bool> rendering_{false};
    std::atomic<uint64_t> heartbeat_{0};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> quanta_{0};
    std::atomic<uint64_t> busyNs_{0};
    std::atomic<uint64_t> deliveredFrames_{0};
    std::array<std::atomic<uint32_t>, QuantumTimes::kBuckets> quantumTimes_{};
    std::array<std::atomic<uint32_t>, QuantumTimes::kBuckets> wakeLateness_{};
    std::atomic<bool> realtime_{false};
    std::atomic<long> renderThread_{0};
    uint32_t preparedGeneration_ = 0;  // render thread: the device whose thread is made ready
    // Render thread: the null device slept through its blocks' due times;
    // its next block is late by design, not an underrun.
    bool wokeFromSleep_ = false;
    // Frames of the last quantum not yet handed to the device.
    const AudioBus* pending_ = nullptr;
    size_t pendingOffset_ = kRenderQuantum;

    std::mutex watchMutex_;  // the watchdog's sleep; never taken by the render thread
    std::condition_variable watchWake_;
    bool stopping_ = false;
    std::thread watchdog_;
};

}  // namespace wa
