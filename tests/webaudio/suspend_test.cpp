// A realtime context that rests while nothing sounds: no rendering, the
// clock standing still, the null device's thread asleep, and awake again at
// the first change to the graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "webaudio/AudioContext.h"
#include "webaudio/WebAudio.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a thread of this process has been switched out by choice
// (slept), from /proc.
long voluntarySwitches(long tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

template <class Predicate>
bool waitFor(Predicate ready, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::unique_ptr<wa::AudioContext> nullContext() {
    wa::AudioContextOptions options;
    options.nullDevice = true;
    options.log = [](const std::string&) {};
    return wa::AudioContext::create(options);
}

TEST(SuspendedContext, StandsStillAsleepAndSoundsAtTheFirstNote) {
    auto ctx = nullContext();
    ASSERT_TRUE(waitFor([&] { return ctx->silentSeconds() >= 0.1; })) << "an empty graph is silent";
    const long tid = ctx->renderThreadId();
    ASSERT_GT(tid, 0);

    ctx->suspend();
    std::this_thread::sleep_for(50ms);
    const double frozenAt = ctx->currentTime();
    const uint64_t quanta = ctx->renderedQuanta();
    const long switches = voluntarySwitches(tid);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(ctx->isSuspended());
    EXPECT_EQ(ctx->currentTime(), frozenAt) << "the audio clock stands still";
    EXPECT_EQ(ctx->renderedQuanta(), quanta);
    // Rendering it would wake about 56 times in 300 ms.
    EXPECT_LE(voluntarySwitches(tid) - switches, 1) << "the render thread sleeps";

    // A note: the first change to the graph wakes it and is heard at once.
    const auto played = Clock::now();
    auto osc = ctx->createOscillator();
    auto capture = ctx->createCapture(2, 8192);
    osc->frequency().setValue(440);
    osc->connect(ctx->destination());
    osc->connect(*capture);
    capture->setCapturing(true);
    osc->start(0);
    ASSERT_TRUE(waitFor([&] { return capture->availableFrames() > 0; }, 5000ms));
    const double wakeMs = std::chrono::duration<double, std::milli>(Clock::now() - played).count();
    std::printf("suspended context: a note's first quantum rendered %.1f ms after it was played\n", wakeMs);
    // One 256-frame block is 5.3 ms; a busy machine may add a few.
    EXPECT_LT(wakeMs, 50.0);
    ASSERT_TRUE(waitFor([&] { return capture->availableFrames() >= 1024; }));
    EXPECT_FALSE(ctx->isSuspended());
    EXPECT_GT(ctx->currentTime(), frozenAt);

    std::vector<float> frames(2 * 1024);
    capture->read(frames.data(), 1024);
    float peak = 0;
    for (float v : frames) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.9f) << "the note sounds at full level";
    EXPECT_EQ(ctx->silentSeconds(), 0.0);
}

// Each rest ends without the null device taking its sleep for a late block:
// a musician's console would otherwise report an underrun at every note
// after a pause. And a context destroyed while resting does not hang.
TEST(SuspendedContext, WakingIsNoUnderrunAndAResterCanBeClosed) {
    auto ctx = nullContext();
    ASSERT_TRUE(waitFor([&] { return ctx->renderedQuanta() > 20; }));
    const uint64_t before = ctx->underruns();
    constexpr int kRests = 5;
    double slowestWakeMs = 0;
    for (int i = 0; i < kRests; ++i) {
        ctx->suspend();
        std::this_thread::sleep_for(60ms);
        const uint64_t quanta = ctx->renderedQuanta();
        const auto resumed = Clock::now();
        ctx->resume();
        const auto deadline = resumed + 5s;
        while (ctx->renderedQuanta() == quanta && Clock::now() < deadline) std::this_thread::yield();
        slowestWakeMs =
            std::max(slowestWakeMs, std::chrono::duration<double, std::milli>(Clock::now() - resumed).count());
        ASSERT_TRUE(waitFor([&] { return ctx->renderedQuanta() > quanta + 8; }));
    }
    std::printf("suspended context: rendering again %.2f ms after resuming, at worst of %d\n", slowestWakeMs, kRests);
    EXPECT_LT(slowestWakeMs, 20.0);
    // Rests end in a block due long before: without care each counts.
    EXPECT_LT(ctx->underruns() - before, uint64_t(kRests));

    ctx->suspend();
    std::this_thread::sleep_for(30ms);
    const auto closing = Clock::now();
    ctx.reset();
    EXPECT_LT(Clock::now() - closing, 1s);
}

}  // namespace
