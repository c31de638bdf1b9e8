// The realtime context when its device goes away and comes back: the null
// output takes over at once so the audio clock goes on, the device is tried
// again, and playing resumes on it. Devices here are fakes driven by a
// thread of their own, at a 256-frame pace.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webaudio/WebAudio.h"

namespace {

using namespace std::chrono_literals;
// Each fake callback renders 256 frames at 48 kHz, which is 5.333 ms, the sleep in the fake's
// loop.
constexpr float kRate = 48000;
constexpr unsigned kFrames = 256;

// Shared by shared_ptr between a test and a FakeDevice, so the test's thread can change how the
// device behaves while the device's own thread reads it. Every field is atomic for that reason.
struct FakeState {
    std::atomic<bool> calling{true};      // false: the stream stalls
    std::atomic<bool> failed{false};      // the stream reports an error
    // Each callback that finds this above zero takes one and reports underflow, so setting 40
    // yields exactly 40 flagged callbacks.
    std::atomic<int> underflowsToReport{0};
    std::atomic<float> lastSample{0};     // what the context last rendered into it
    std::atomic<uint64_t> callbacks{0};
};

class FakeDevice final : public wa::AudioDevice {
public:
    explicit FakeDevice(std::shared_ptr<FakeState> state) : state_(std::move(state)) {}
    ~FakeDevice() override { stop(); }
    float sampleRate() const override { return kRate; }
    int channels() const override { return 2; }
    unsigned bufferFrames() const override { return kFrames; }
    std::string name() const override { return "fake:card"; }
    bool failed() const override { return state_->failed.load(); }
    // start ignores the error string and always succeeds. Because the thread captures this, the
    // destructor must call stop, which joins before the members go away.
    bool start(RenderCallback render, std::string*) override {
        running_ = true;
        thread_ = std::thread([this, render = std::move(render)] {
            std::vector<float> out(kFrames * 2);
            while (running_) {
                if (state_->calling) {
                    bool underflow = false;
                    if (state_->underflowsToReport > 0) {
                        --state_->underflowsToReport;
                        underflow = true;
                    }
                    render(out.data(), kFrames, 2, underflow, -1);
                    // Keeps the last interleaved sample, the right channel of frame 255. With the
                    // Rig's constant 0.5 source it reads 0.5 once the graph reaches this device.
                    state_->lastSample = out[kFrames * 2 - 1];
                    ++state_->callbacks;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(5333));
            }
        });
        return true;
    }
    // Clearing running_ ends the loop within one sleep. The joinable check makes a second stop,
    // such as the destructor's, do nothing.
    void stop() override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::shared_ptr<FakeState> state_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

struct Log {
    std::mutex m;
    std::vector<std::string> lines;
    void add(const std::string& s) {
        std::lock_guard<std::mutex> l(m);
        lines.push_back(s);
    }
    int count(const std::string& part) {
        std::lock_guard<std::mutex> l(m);
        int n = 0;
        for (const auto& line : lines) n += line.find(part) != std::string::npos;
        return n;
    }
};

// Polls every 10 ms and returns false once the deadline passes, so an ASSERT fails instead of
// hanging.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A context on a fake device, whose reopening is answered by `reopen`.
struct Rig {
    // `first` belongs to the device the context opens with. `second` belongs to every device a
    // successful reopen creates, so a test can tell which device the graph reaches.
    std::shared_ptr<FakeState> first = std::make_shared<FakeState>();
    std::shared_ptr<FakeState> second = std::make_shared<FakeState>();
    std::atomic<bool> deviceBack{false};
    std::atomic<int> reopenAttempts{0};
    Log log;
    std::unique_ptr<wa::AudioContext> ctx;

    Rig() {
        wa::AudioContextOptions options;
        // Short retry and stall times keep loss and recovery well inside the 2–3 s waits below.
        options.retrySeconds = 0.2;
        options.stallSeconds = 0.3;
        options.log = [this](const std::string& line) { log.add(line); };
        // Each call counts as an attempt. Until deviceBack is set it fails with a reason and a
        // null device, leaving the context on the null output.
        options.openOutput = [this](const wa::AudioOutputRequest&, std::string* why) -> std::unique_ptr<wa::AudioDevice> {
            ++reopenAttempts;
            if (!deviceBack) {
                *why = "unplugged";
                return nullptr;
            }
            return std::make_unique<FakeDevice>(second);
        };
        ctx = std::make_unique<wa::AudioContext>(std::make_unique<FakeDevice>(first), options);
        // A steady 0.5 on every channel shows which device the graph reaches.
        auto source = ctx->createConstantSource();
        source->offset().setValue(0.5f);
        source->connect(ctx->destination());
        source->start();
    }
};

TEST(DeviceFallback, ALostDeviceHandsOverToTheNullOutputAndComesBack) {
    struct Loss {
        const char* name;
        std::function<void(FakeState&)> lose;
        const char* reason;
    };
    const Loss losses[] = {
        {"stalled", [](FakeState& s) { s.calling = false; }, "it stopped calling back"},
        {"failed", [](FakeState& s) { s.failed = true; }, "its stream failed"},
    };
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.name);
        Rig rig;
        // Proves the graph plays on the real device before any loss is staged.
        ASSERT_TRUE(waitFor([&] { return rig.first->lastSample.load() == 0.5f; }, 2s)) << "the graph never played";
        EXPECT_FALSE(rig.ctx->isOnFallback());
        EXPECT_EQ(rig.ctx->deviceName(), "fake:card");

        loss.lose(*rig.first);
        ASSERT_TRUE(waitFor([&] { return rig.ctx->isOnFallback(); }, 3s));
        EXPECT_EQ(rig.ctx->deviceName(), "null output");
        // The loss must be logged exactly once, naming the device and the matching reason.
        EXPECT_EQ(rig.log.count(std::string("audio output fake:card lost (") + loss.reason + ")"), 1);

        // The clock goes on while nothing plays, and the device is tried.
        const double before = rig.ctx->currentTime();
        std::this_thread::sleep_for(500ms);
        // 500 ms of sleep must advance the audio clock by more than 0.25 s, so the null output
        // keeps at least half real-time pace.
        EXPECT_GT(rig.ctx->currentTime() - before, 0.25);
        EXPECT_GE(rig.reopenAttempts.load(), 1);
        EXPECT_TRUE(rig.ctx->isOnFallback());

        rig.deviceBack = true;
        // Once deviceBack is set, a later reopen succeeds and the context leaves the fallback.
        ASSERT_TRUE(waitFor([&] { return !rig.ctx->isOnFallback(); }, 3s));
        EXPECT_EQ(rig.log.count("audio output fake:card is back"), 1);
        // The new device, on `second`'s state, must actually receive the 0.5 signal.
        ASSERT_TRUE(waitFor([&] { return rig.second->lastSample.load() == 0.5f; }, 2s)) << "nothing reached the device";
        const double resumed = rig.ctx->currentTime();
        std::this_thread::sleep_for(200ms);
        EXPECT_GT(rig.ctx->currentTime(), resumed);
    }
}

TEST(DeviceFallback, UnderrunsAreCountedAndToldAtMostOnceASecond) {
    Rig rig;
    const auto began = std::chrono::steady_clock::now();
    rig.first->underflowsToReport = 40;
    // 40 flagged callbacks take about 0.21 s at 5.333 ms each.
    ASSERT_TRUE(waitFor([&] { return rig.ctx->underruns() == 40; }, 3s));
    ASSERT_TRUE(waitFor([&] { return rig.log.count("40 since start") == 1; }, 3s));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // At most one underrun line per started second: with 1.4 s elapsed, two lines at most.
    EXPECT_LE(rig.log.count("underrun"), int(elapsed) + 1);
    // Underruns alone must not count as losing the device.
    EXPECT_FALSE(rig.ctx->isOnFallback());
}

TEST(DeviceFallback, TheNullOutputByRequestIsNoLoss) {
    wa::AudioContextOptions options;
    options.nullDevice = true;
    Log log;
    options.log = [&](const std::string& line) { log.add(line); };
    // A requested null output must run its clock, report isNullDevice and not count as a fallback.
    auto ctx = wa::AudioContext::create(options);
    ASSERT_TRUE(waitFor([&] { return ctx->currentTime() > 0.1; }, 2s));
    EXPECT_TRUE(ctx->isNullDevice());
    EXPECT_FALSE(ctx->isOnFallback());
    EXPECT_EQ(log.count("lidophone"), 0);
}

}  // namespace
