#include <gtest/gtest.h>

#include <vector>

#include "audio/LockStep.h"

namespace {

// Each display frame sees the audio clock at the frame's own time (to within
// the one 128-frame quantum the offline context renders at a time).
TEST(LockStep, FramesSeeTheAudioClockAtTheirOwnTime) {
    constexpr float kRate = 48000;
    auto context = wa::OfflineAudioContext::create(1, 2 * 48000, kRate);
    lido::VirtualScheduler scheduler;
    scheduler.advance(1000);  // the audio clock starts wherever the scheduler is
    lido::LockStep lockStep(scheduler, *context);
    const double start = scheduler.monotonicMs();

    std::vector<double> lag;  // audio time minus frame time, in seconds
    std::function<void(double)> loop = [&](double frameMs) {
        lag.push_back(context->currentTime() - (frameMs - start) / 1000);
        scheduler.requestAnimationFrame(loop);
    };
    scheduler.requestAnimationFrame(loop);

    lockStep.steps(30);
    lockStep.advance(500);
    ASSERT_EQ(lag.size(), 60u);
    for (double l : lag) {
        EXPECT_GE(l, -1e-9);
        EXPECT_LT(l, 128 / kRate);
    }
    EXPECT_EQ(lockStep.renderedFrames(), size_t(kRate));

    // A timer armed from a frame reads the clock of the last rendered frame.
    double seen = -1;
    scheduler.setTimeout(5, [&] { seen = context->currentTime(); });
    lockStep.step();
    lockStep.step();
    EXPECT_NEAR(seen, 1.0, 128 / kRate);
}

}  // namespace
