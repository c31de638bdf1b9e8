/*
 * Runs QtScheduler's timers and animation frames on a real Qt event loop. EventLoopTest::runLoop
 * spins a QEventLoop until a scheduled callback calls quit, and a single-shot guard fails the test
 * if that takes too long. The timer tests check due order, that nothing runs early, clearing,
 * self-clearing intervals and both clocks. The frame tests check that frame times lie on the
 * refresh-rate grid, that the default rate comes from the primary screen, and how callbacks
 * requested or cancelled during a frame behave.
 */
#include "host/QtScheduler.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace lido {
namespace {

// Runs the event loop until quit is called or timeoutMs passes.
class EventLoopTest : public ::testing::Test {
protected:
    // The guard quits the loop when no test callback does, so a scheduler that never fires fails
    // with a message instead of hanging the run.
    void runLoop(int timeoutMs = 5000) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] {
            timedOut_ = true;
            loop_.quit();
        });
        guard.start(timeoutMs);
        loop_.exec();
        EXPECT_FALSE(timedOut_) << "the event loop ran out of time";
    }
    void quit() { loop_.quit(); }

private:
    QEventLoop loop_;
    bool timedOut_ = false;
};

using QtSchedulerTimers = EventLoopTest;

TEST_F(QtSchedulerTimers, TimeoutsRunInDueOrderAndNeverEarly) {
    QtScheduler scheduler;
    const double start = scheduler.monotonicMs();
    std::vector<std::string> order;
    std::vector<double> late;  // how long after its delay each one ran
    // Builds a callback that records its name and how long after start plus delay it ran. name and
    // delay are copied into each callback, while order, late and scheduler are shared by
    // reference.
    auto record = [&](std::string name, double delay) {
        return [&, name, delay] {
            order.push_back(name);
            late.push_back(scheduler.monotonicMs() - start - delay);
        };
    };
    scheduler.setTimeout(30, record("30", 30));
    scheduler.setTimeout(10, record("10", 10));
    scheduler.setTimeout(20.5, record("20.5", 20.5));
    scheduler.setTimeout(0, record("0", 0));
    // The negative delay is expected to behave as 0 and to run after the 0 timeout set before it,
    // so equal due times keep the order they were set in, as "10" and "10 again" also show.
    scheduler.setTimeout(-5, record("-5", 0));
    scheduler.setTimeout(10, record("10 again", 10));
    scheduler.setTimeout(40, [&] { quit(); });
    runLoop();

    EXPECT_EQ(order, (std::vector<std::string>{"0", "-5", "10", "10 again", "20.5", "30"}));
    // No callback may run more than 0.5 ms before its delay is up.
    for (double l : late) EXPECT_GE(l, -0.5);
}

TEST_F(QtSchedulerTimers, ClearedTimeoutsDoNotRun) {
    QtScheduler scheduler;
    bool cleared = false, kept = false;
    // The 5 ms timeout below clears this one before its 20 ms are up.
    const auto id = scheduler.setTimeout(20, [&] { cleared = true; });
    scheduler.setTimeout(5, [&] { scheduler.clearTimeout(id); });
    scheduler.setTimeout(10, [&] { kept = true; });
    // Clearing 0 or an unrelated id must leave the timers that were set here running.
    scheduler.clearTimeout(0);
    scheduler.clearTimeout(id + 1000);
    scheduler.setTimeout(40, [&] { quit(); });
    runLoop();

    EXPECT_FALSE(cleared);
    EXPECT_TRUE(kept);
}

TEST_F(QtSchedulerTimers, IntervalRepeatsUntilItClearsItself) {
    QtScheduler scheduler;
    const double start = scheduler.monotonicMs();
    int runs = 0;
    double fifthRunMs = 0;
    Scheduler::TimerId id = 0;
    // id is assigned only after setInterval returns, but the callback reads it by reference on its
    // first run 10 ms later, so it sees the real id.
    id = scheduler.setInterval(10, [&] {
        if (++runs == 5) {
            // Five runs 10 ms apart put the fifth at least 50 ms after start, checked below with
            // 0.5 ms of slack.
            fifthRunMs = scheduler.monotonicMs() - start;
            scheduler.clearTimeout(id);
            // Quitting 60 ms later leaves time for further runs, which would push runs above 5 if
            // clearing from inside the callback had not stopped the interval.
            scheduler.setTimeout(60, [&] { quit(); });
        }
    });
    runLoop();

    EXPECT_EQ(runs, 5);
    EXPECT_GE(fifthRunMs, 49.5);
}

TEST_F(QtSchedulerTimers, ClocksFollowTheSystem) {
    QtScheduler scheduler;
    // nowMs is wall-clock milliseconds since the epoch and must lie within 50 ms of Qt's own
    // reading.
    EXPECT_NEAR(scheduler.nowMs(), static_cast<double>(QDateTime::currentMSecsSinceEpoch()), 50);
    const double before = scheduler.monotonicMs();
    scheduler.setTimeout(25, [&] { quit(); });
    runLoop();
    const double after = scheduler.monotonicMs();
    // monotonicMs must advance by the 25 ms waited, less 0.5 ms of slack; the upper bound of 1000
    // catches a clock counting in the wrong unit.
    EXPECT_GE(after - before, 24.5);
    EXPECT_LT(after - before, 1000);
}

// Frames follow the refresh rate: each frame time lies on the rate's grid,
// and a chain of frames over a stretch of time runs about rate × time frames.
class QtSchedulerFrames : public EventLoopTest, public ::testing::WithParamInterface<double> {};

TEST_P(QtSchedulerFrames, ChainedFramesTickAtTheRefreshRate) {
    const double rate = GetParam();
    // A rate passed to the constructor sets the frame interval, e.g. 60 gives 1000/60 ≈ 16.67 ms.
    QtScheduler scheduler(rate);
    ASSERT_DOUBLE_EQ(scheduler.frameIntervalMs(), 1000.0 / rate);
    constexpr double kSpanMs = 500;
    std::vector<double> frames;
    bool inFuture = false;
    // A std::function so the lambda can request itself again, until frame times span kSpanMs from
    // the first frame; then it quits.
    std::function<void(double)> onFrame = [&](double frameMs) {
        // A frame time more than 1 ms ahead of the clock while its callback runs counts as being
        // in the future.
        inFuture = inFuture || frameMs > scheduler.monotonicMs() + 1;
        frames.push_back(frameMs);
        if (frameMs - frames.front() < kSpanMs)
            scheduler.requestAnimationFrame(onFrame);
        else
            quit();
    };
    scheduler.requestAnimationFrame(onFrame);
    runLoop();

    ASSERT_GE(frames.size(), 2u);
    EXPECT_FALSE(inFuture);
    const double interval = 1000.0 / rate;
    for (size_t i = 1; i < frames.size(); ++i) {
        // The gap measured in frame intervals: at 60 Hz, a 33.33 ms gap is 2 steps, one dropped
        // frame. A step count that is not a whole number means a time off the grid.
        const double steps = (frames[i] - frames[i - 1]) / interval;
        EXPECT_GE(steps, 1 - 1e-6) << "frame " << i;
        EXPECT_NEAR(steps, std::round(steps), 1e-6) << "frame " << i << " is off the frame grid";
    }
    // A busy machine may drop a few frames, never add any.
    const double expected = kSpanMs / interval;
    const double ran = static_cast<double>(frames.size() - 1);
    // At 144 Hz over 500 ms, expected is 72, so between 57.6 and 72 frames may follow the first.
    EXPECT_LE(ran, std::ceil(expected));
    EXPECT_GE(ran, 0.8 * expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, QtSchedulerFrames, ::testing::Values(30.0, 60.0, 144.0));

TEST_F(QtSchedulerTimers, FrameRateComesFromThePrimaryScreen) {
    QtScheduler scheduler;
    // Without a rate argument, the constructor uses the primary screen's refresh rate, which must
    // be at least 1 Hz.
    EXPECT_DOUBLE_EQ(scheduler.frameIntervalMs(), 1000.0 / QtScheduler::primaryScreenRefreshRate());
    EXPECT_GE(QtScheduler::primaryScreenRefreshRate(), 1);
}

TEST_F(QtSchedulerTimers, FrameCallbacksShareTheirFrameAndLaterRequestsWaitForTheNext) {
    QtScheduler scheduler(60);
    std::vector<std::pair<std::string, double>> ran;
    Scheduler::TimerId cancelled = 0;
    // All callbacks requested before the loop runs share one frame. This first one requests
    // another and cancels "cancelled", which comes after it in that frame and so has not run yet.
    scheduler.requestAnimationFrame([&](double t) {
        ran.emplace_back("first", t);
        // Requested while its frame runs: waits for the next frame.
        scheduler.requestAnimationFrame([&](double t2) {
            ran.emplace_back("requested during frame", t2);
            quit();
        });
        // Cancelled before its turn in the same frame: never runs.
        scheduler.cancelAnimationFrame(cancelled);
    });
    // Assigned before the loop runs, so the first callback reads this id when it cancels.
    cancelled = scheduler.requestAnimationFrame([&](double t) { ran.emplace_back("cancelled", t); });
    scheduler.requestAnimationFrame([&](double t) { ran.emplace_back("second", t); });
    const auto dropped = scheduler.requestAnimationFrame([&](double t) { ran.emplace_back("dropped", t); });
    // Cancelled before any frame has run, so "dropped" never runs.
    scheduler.cancelAnimationFrame(dropped);
    runLoop();

    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0].first, "first");
    EXPECT_EQ(ran[1].first, "second");
    EXPECT_EQ(ran[2].first, "requested during frame");
    // first and second must get the same frame time, and the request made during that frame a
    // later one.
    EXPECT_EQ(ran[0].second, ran[1].second);
    EXPECT_GT(ran[2].second, ran[1].second);
}

}  // namespace
}  // namespace lido
