/*
 * Tests a virtual scheduler whose clocks move only when advance or runFrame is called. Timeouts,
 * intervals and animation-frame callbacks run in time order as virtual time passes. Each test
 * builds its own scheduler and arms callbacks that record into a Log or a local. It then advances
 * and checks the recorded order and the times each callback saw. Frames fall on whole multiples of
 * kFrameMs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "time/VirtualScheduler.h"

namespace {

using lido::VirtualScheduler;

// One frame at 60 frames per second, about 16.667 ms. It is not exact in binary, so frame times
// are compared with EXPECT_NEAR.
constexpr double kFrameMs = 1000.0 / 60;

// What ran, and when on the monotonic clock.
struct Log {
    // Parallel to times: entry i of each records the same call.
    std::vector<std::string> names;
    std::vector<double> times;
    void add(const std::string& name, double ms) {
        names.push_back(name);
        times.push_back(ms);
    }
};

TEST(VirtualScheduler, RunsTimeoutsAndFramesInTimeOrderTimersFirstOnTies) {
    VirtualScheduler s;
    Log log;
    s.setTimeout(20, [&] { log.add("t20", s.monotonicMs()); });
    s.setTimeout(kFrameMs, [&] { log.add("tFrame", s.monotonicMs()); });
    s.setTimeout(10, [&] { log.add("t10", s.monotonicMs()); });
    s.requestAnimationFrame([&](double frameMs) { log.add("frame", frameMs); });
    // Over 40 ms, frames fall at 16.67 and 33.33 ms, so two frames run though only the first has a
    // callback. The timeout due at exactly kFrameMs ties with that frame and must run before it.
    s.advance(40);

    EXPECT_EQ(log.names, (std::vector<std::string>{"t10", "tFrame", "frame", "t20"}));
    ASSERT_EQ(log.times.size(), 4u);
    EXPECT_DOUBLE_EQ(log.times[0], 10);
    EXPECT_NEAR(log.times[1], kFrameMs, 1e-9);
    EXPECT_NEAR(log.times[2], kFrameMs, 1e-9);
    EXPECT_DOUBLE_EQ(log.times[3], 20);
    EXPECT_DOUBLE_EQ(s.monotonicMs(), 40);
    EXPECT_EQ(s.framesRun(), 2u);
}

TEST(VirtualScheduler, FrameCallbackRunsOnceAndOneRequestedDuringAFrameWaitsForTheNext) {
    VirtualScheduler s;
    std::vector<double> frames;
    std::function<void(double)> loop = [&](double frameMs) {
        frames.push_back(frameMs);
        // A request made during a frame must wait for the next frame, so each frame adds exactly
        // one entry.
        s.requestAnimationFrame(loop);
    };
    s.requestAnimationFrame(loop);
    int once = 0;
    s.requestAnimationFrame([&](double) { ++once; });

    s.advance(1000);
    EXPECT_EQ(once, 1);
    // The 60th frame is due at 60 × kFrameMs = 1000 ms and must still count as inside
    // advance(1000) despite rounding in kFrameMs.
    ASSERT_EQ(frames.size(), 60u);
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_NEAR(frames[i], (i + 1) * kFrameMs, 1e-6) << i;
}

TEST(VirtualScheduler, ManySmallAdvancesLoseNoFrame) {
    VirtualScheduler s;
    // 6000 one-frame advances add up rounding error, yet the count must reach exactly 6000, so no
    // frame due at the end of an advance may be dropped.
    for (int i = 0; i < 6000; ++i) s.advance(kFrameMs);
    EXPECT_EQ(s.framesRun(), 6000u);
    // runFrame runs one frame directly and also moves the monotonic clock by one period, as the
    // 6300-frame time check shows.
    for (int i = 0; i < 300; ++i) s.runFrame();
    EXPECT_EQ(s.framesRun(), 6300u);
    EXPECT_NEAR(s.monotonicMs(), 6300 * kFrameMs, 1e-6);
}

TEST(VirtualScheduler, CallbacksClearOtherTimersAndThemselves) {
    VirtualScheduler s;
    Log log;
    lido::Scheduler::TimerId later = s.setTimeout(20, [&] { log.add("later", s.monotonicMs()); });
    // Runs at 10 ms and clears the timer due at 20 ms, so "later" never logs.
    s.setTimeout(10, [&] { s.clearTimeout(later); });

    int ticks = 0;
    lido::Scheduler::TimerId interval = 0;
    interval = s.setInterval(5, [&] {
        // Clearing an interval from its own callback stops it being re-armed: ticks at 5, 10 and
        // 15 ms, then none in the rest of the 100 ms.
        if (++ticks == 3) s.clearTimeout(interval);
    });

    // Two callbacks of the same frame: the first cancels the second.
    lido::Scheduler::TimerId second = 0;
    s.requestAnimationFrame([&](double) { s.cancelAnimationFrame(second); });
    // second is assigned before any frame runs, so the first callback sees its real id.
    second = s.requestAnimationFrame([&](double ms) { log.add("cancelled frame", ms); });

    s.advance(100);
    EXPECT_TRUE(log.names.empty());
    EXPECT_EQ(ticks, 3);
    // Cleared timers, finished timers and run frame callbacks must leave nothing queued.
    EXPECT_EQ(s.pendingTimers(), 0u);
    EXPECT_EQ(s.pendingFrameCallbacks(), 0u);
    // Clearing what has already run or never existed is harmless.
    s.clearTimeout(later);
    // An id never handed out.
    s.clearTimeout(12345);
    s.cancelAnimationFrame(second);
}

TEST(VirtualScheduler, IntervalsRepeatAndTimersArmedInsideCallbacksRunInOrder) {
    VirtualScheduler s;
    Log log;
    s.setInterval(100, [&] {
        log.add("tick", s.monotonicMs());
        if (log.names.size() == 1) {
            // Armed at 100 ms with zero delay, it runs in the same advance, at 100 ms, after the
            // tick that armed it.
            s.setTimeout(0, [&] { log.add("zero", s.monotonicMs()); });
            // Due at 100 + 150 = 250 ms, between the ticks at 200 and 300.
            s.setTimeout(150, [&] { log.add("t250", s.monotonicMs()); });
        }
    });
    s.advance(350);
    EXPECT_EQ(log.names, (std::vector<std::string>{"tick", "zero", "tick", "t250", "tick"}));
    EXPECT_EQ(log.times, (std::vector<double>{100, 100, 200, 250, 300}));
}

TEST(VirtualScheduler, ClocksMoveOnlyWithAdvanceFromSettableOrigins) {
    VirtualScheduler s;
    const double wall = s.nowMs();
    const double mono = s.monotonicMs();
    EXPECT_EQ(s.nowMs(), wall);
    s.advance(250);
    EXPECT_DOUBLE_EQ(s.nowMs() - wall, 250);
    EXPECT_DOUBLE_EQ(s.monotonicMs() - mono, 250);

    // Setting a clock moves only its origin, and timers count elapsed virtual time. So 40 ms later
    // the wall clock reads 1.5e12 + 40 and the monotonic clock 10 + 40 = 50.
    s.setWallClockMs(1.5e12);
    s.setMonotonicMs(10);
    double seenWall = 0, seenMono = 0;
    s.setTimeout(40, [&] {
        seenWall = s.nowMs();
        seenMono = s.monotonicMs();
    });
    s.advance(100);
    EXPECT_DOUBLE_EQ(seenWall, 1.5e12 + 40);
    EXPECT_DOUBLE_EQ(seenMono, 50);
    EXPECT_DOUBLE_EQ(s.nowMs(), 1.5e12 + 100);

    // A zero delay runs on the next advance, even one of no time.
    bool ran = false;
    s.setTimeout(0, [&] { ran = true; });
    EXPECT_FALSE(ran);
    // Even with no time passing, advance runs what is already due.
    s.advance(0);
    EXPECT_TRUE(ran);
}

TEST(VirtualScheduler, FrameHookRunsBeforeTheFrameCallbacks) {
    VirtualScheduler s;
    Log log;
    s.setFrameHook([&](double ms) { log.add("hook", ms); });
    s.requestAnimationFrame([&](double ms) { log.add("frame", ms); });
    s.runFrame();
    s.runFrame();
    // Both frames run the hook, each time before the callbacks, but the frame callback runs only
    // in the first.
    EXPECT_EQ(log.names, (std::vector<std::string>{"hook", "frame", "hook"}));
    // The second hook call sees the second frame's time, 2 × kFrameMs.
    EXPECT_NEAR(log.times[2], 2 * kFrameMs, 1e-9);
}

}  // namespace
