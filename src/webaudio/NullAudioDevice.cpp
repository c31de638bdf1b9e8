#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "webaudio/AudioDevice.h"
#include "webaudio/RealtimeThread.h"

namespace wa {
namespace {

class NullAudioDevice final : public AudioDevice {
public:
    NullAudioDevice(float sampleRate, int channels, unsigned frames)
        : rate_(sampleRate), channels_(channels), frames_(frames ? frames : kNullDeviceFrames) {}
    ~NullAudioDevice() override { stop(); }

    float sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }
    unsigned bufferFrames() const override { return frames_; }
    std::string name() const override { return "null output"; }
    bool isNull() const override { return true; }

    bool start(RenderCallback render, std::string*) override {
        stop();
        running_ = true;
        thread_ = std::thread([this, render = std::move(render)] { loop(render); });
        return true;
    }

    void stop() override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

private:
    void loop(const RenderCallback& render) {
        // The priority a sound server gives its clients, when the system
        // allows it; without it the thread runs as it is.
        requestRealtimePriority();
        prefaultStack();

        using clock = std::chrono::steady_clock;
        std::vector<float> scratch(size_t(frames_) * static_cast<size_t>(channels_));
        const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(double(frames_) / rate_));
        auto next = clock::now();
        bool late = false;
        double wokeLateUs = 0;
        while (running_.load(std::memory_order_relaxed)) {
            render(scratch.data(), frames_, channels_, late, wokeLateUs);
            next += period;
            const auto now = clock::now();
            // A device holding one block besides the one playing runs dry
            // when a block is ready more than a period after its due time.
            late = now > next + period;
            // After a stall, start afresh rather than race to catch up.
            if (late) next = now;
            std::this_thread::sleep_until(next);
            // How long after its due time the system let the thread run:
            // the machine's share of a late block, apart from rendering.
            wokeLateUs = std::chrono::duration<double, std::micro>(clock::now() - next).count();
        }
    }

    float rate_;
    int channels_;
    unsigned frames_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::openNull(float sampleRate, int channels, unsigned bufferFrames) {
    return std::make_unique<NullAudioDevice>(sampleRate, channels, bufferFrames);
}

}  // namespace wa
