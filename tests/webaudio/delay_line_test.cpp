// A delay line heard through a ramp: every output frame is the input from
// the delay before it, whole frames or between them, across the wrap of the
// line and within the quantum being written.
#include <gtest/gtest.h>

#include <cmath>

#include "webaudio/WebAudio.h"

namespace {

constexpr float kRate = 48000;

std::vector<float> delayedRamp(double maxDelay, float delaySeconds, size_t frames)
{
    auto ctx = wa::OfflineAudioContext::create(1, frames, kRate);
    auto ramp = ctx->createBuffer(1, frames, kRate);
    for (size_t i = 0; i < frames; ++i) ramp->getChannelData(0)[i] = float(i + 1);
    auto source = ctx->createBufferSource();
    source->setBuffer(ramp);
    auto delay = ctx->createDelay(maxDelay);
    delay->delayTime().setValue(delaySeconds);
    source->connect(*delay);
    delay->connect(ctx->destination());
    source->start(0);
    const float* y = ctx->startRendering()->getChannelData(0);
    return std::vector<float>(y, y + frames);
}

TEST(DelayLine, EachFrameIsTheInputTheDelayBefore)
{
    struct Case {
        const char* name;
        double maxDelay;
        double delayFrames;
    };
    const Case cases[] = {
        {"none: the input passes through", 0.01, 0},
        {"far below a frame, from the line's first slot", 0.01, 1e-20 * kRate},
        {"a few frames, read inside the quantum being written", 0.01, 5},
        {"whole frames beyond a quantum", 0.01, 300},
        {"the longest, across the wrap of the line", 0.01, 480},
        {"between frames", 0.01, 300.25},
    };
    const size_t frames = 2048;
    for (const Case& c : cases) {
        const auto seconds = static_cast<float>(c.delayFrames / kRate);
        const double delayFrames = double(seconds) * kRate;
        const std::vector<float> y = delayedRamp(c.maxDelay, seconds, frames);
        for (size_t k = 0; k < frames; ++k) {
            // The ramp is k + 1 at frame k, silence before it starts.
            const double at = double(k) - delayFrames;
            const double expected = at <= -1 ? 0.0 : at + 1;
            ASSERT_NEAR(y[k], expected, 1e-3 * std::max(1.0, expected)) << c.name << ", frame " << k;
        }
    }
}

}  // namespace
