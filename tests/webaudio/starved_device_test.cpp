// A device at the default 128-frame blocks that keeps running dry in its
// first seconds is opened again at 256 frames, once, and the console says
// so; a size the user asked for is kept whatever happens. The device here is
// the null output with a switch that makes it report running dry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webaudio/WebAudio.h"

namespace {

using namespace std::chrono_literals;

struct Dryness {
    std::atomic<int> dryBlocks{0};  // the next blocks report running dry
    std::mutex mutex;
    std::vector<unsigned> openedFrames;  // the block size of each device opened
    std::vector<std::string> lines;      // what the context said
};

// The null output at the size asked for (128 when none is), reporting a
// dry block while the switch says so, and only then.
class DryingNull final : public wa::AudioDevice {
public:
    DryingNull(std::shared_ptr<Dryness> dry, unsigned frames)
        : dry_(std::move(dry)), inner_(wa::AudioDevice::openNull(48000, 2, frames)) {}
    float sampleRate() const override { return inner_->sampleRate(); }
    int channels() const override { return inner_->channels(); }
    unsigned bufferFrames() const override { return inner_->bufferFrames(); }
    std::string name() const override { return "test:drying"; }
    bool start(RenderCallback render, std::string* whyNot) override {
        return inner_->start(
            [dry = dry_, render = std::move(render)](float* out, size_t frames, int channels, bool, double lateUs) {
                // Only the switch runs it dry: a busy test machine's late
                // wake-ups are not this test's.
                bool underflowed = false;
                if (dry->dryBlocks.load() > 0) {
                    --dry->dryBlocks;
                    underflowed = true;
                }
                render(out, frames, channels, underflowed, lateUs);
            },
            whyNot);
    }
    void stop() override { inner_->stop(); }

private:
    std::shared_ptr<Dryness> dry_;
    std::unique_ptr<wa::AudioDevice> inner_;
};

std::unique_ptr<wa::AudioContext> contextOn(std::shared_ptr<Dryness> dry, unsigned askedFrames) {
    wa::AudioContextOptions options;
    options.output.api = "test";
    options.output.bufferFrames = askedFrames;
    options.openOutput = [dry](const wa::AudioOutputRequest& request, std::string*) -> std::unique_ptr<wa::AudioDevice> {
        const unsigned frames = request.bufferFrames ? request.bufferFrames : wa::kPreferredDeviceFrames;
        {
            std::lock_guard<std::mutex> lock(dry->mutex);
            dry->openedFrames.push_back(frames);
        }
        return std::make_unique<DryingNull>(dry, frames);
    };
    options.log = [dry](const std::string& line) {
        std::lock_guard<std::mutex> lock(dry->mutex);
        dry->lines.push_back(line);
    };
    return wa::AudioContext::create(options);
}

TEST(StarvedDevice, DefaultBlocksGrowOnceAfterRepeatedUnderrunsAtStart) {
    struct Case {
        const char* what;
        unsigned askedFrames;  // 0: the default
        int dryBlocks;
        std::chrono::milliseconds dryAfter;
        std::vector<unsigned> opened;
    };
    const Case cases[] = {
        {"default size, dry again and again", 0, 40, 0ms, {128, 256}},
        {"default size, one dry block", 0, 1, 0ms, {128}},
        {"the user's 128 frames", 128, 40, 0ms, {128}},
        {"default size, dry only after the first seconds", 0, 40, 5500ms, {128}},
    };
    for (const Case& c : cases) {
        auto dry = std::make_shared<Dryness>();
        auto ctx = contextOn(dry, c.askedFrames);
        std::this_thread::sleep_for(c.dryAfter);
        dry->dryBlocks = c.dryBlocks;
        std::this_thread::sleep_for(1500ms);
        if (c.opened.size() > 1) {
            // Dry again at 256 frames: it is not reopened a second time.
            dry->dryBlocks = 40;
            std::this_thread::sleep_for(600ms);
        }
        const std::string device = ctx->deviceName();
        ctx.reset();

        std::lock_guard<std::mutex> lock(dry->mutex);
        EXPECT_EQ(dry->openedFrames, c.opened) << c.what;
        int said = 0;
        for (const std::string& line : dry->lines)
            if (line.find("frames from now on") != std::string::npos) {
                ++said;
                EXPECT_NE(line.find("at 128 frames; playing at 256 frames"), std::string::npos) << line;
            }
        EXPECT_EQ(said, c.opened.size() > 1 ? 1 : 0) << c.what;
        EXPECT_EQ(device, "test:drying") << c.what;
    }
}

}  // namespace
