#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "webaudio/AudioBus.h"
#include "webaudio/AudioDevice.h"

namespace wa {
namespace {

class NullAudioDevice final : public AudioDevice {
public:
    NullAudioDevice(float sampleRate, int channels) : rate_(sampleRate), channels_(channels) {}
    ~NullAudioDevice() override { stop(); }

    float sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }
    std::string name() const override { return "null output"; }

    bool start(RenderCallback render) override {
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
        using clock = std::chrono::steady_clock;
        constexpr size_t kBlock = 256;
        std::vector<float> scratch(kBlock * static_cast<size_t>(channels_));
        const auto period = std::chrono::duration<double>(double(kBlock) / rate_);
        auto next = clock::now();
        while (running_.load(std::memory_order_relaxed)) {
            render(scratch.data(), kBlock, channels_);
            next += std::chrono::duration_cast<clock::duration>(period);
            const auto now = clock::now();
            // After a long stall, do not race to catch up.
            if (now - next > std::chrono::milliseconds(100)) next = now;
            std::this_thread::sleep_until(next);
        }
    }

    float rate_;
    int channels_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::openNull(float sampleRate, int channels) {
    return std::make_unique<NullAudioDevice>(sampleRate, channels);
}

}  // namespace wa
