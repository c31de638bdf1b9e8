// Capture to another thread, application-rendered sources, and curves
// replaced while the shaper sounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "webaudio/WebAudio.h"

namespace {

constexpr float kRate = 48000;

// The main thread renders in 800-frame steps while a second thread drains the capture, and every
// drained frame must match the rendered buffer.
TEST(Capture, ConsumerThreadReceivesEveryFrameInOrder) {
    auto ctx = wa::OfflineAudioContext::create(2, 48000, kRate);
    auto osc = ctx->createOscillator();
    auto capture = ctx->createCapture(2, 8192);
    osc->connect(ctx->destination());
    osc->connect(*capture);
    osc->start(0);
    capture->setCapturing(true);

    std::vector<float> got;
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        std::vector<float> chunk(2 * 512);
        // The loop ends only once done is set and nothing is left to read, so frames written by
        // the last renderFrames call are still collected.
        while (!done || capture->availableFrames() > 0) {
            const size_t n = capture->read(chunk.data(), 512);
            // Frames come interleaved across the two channels, so n frames are 2 * n floats.
            got.insert(got.end(), chunk.begin(), chunk.begin() + static_cast<long>(2 * n));
            if (n == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Render in display-frame steps so the consumer keeps up.
    while (ctx->currentFrame() < static_cast<int64_t>(ctx->length())) {
        ctx->renderFrames(800);
        while (capture->availableFrames() > 4096) std::this_thread::yield();
    }
    done = true;
    consumer.join();

    const float* left = ctx->renderedBuffer()->getChannelData(0);
    // got holds two interleaved floats per frame, so half its size is the frame count.
    ASSERT_GE(got.size() / 2, ctx->length());
    EXPECT_EQ(capture->droppedFrames(), 0u);
    for (size_t i = 0; i < ctx->length(); i += 331) {
        ASSERT_FLOAT_EQ(got[2 * i], left[i]) << i;      // the mono sine, up-mixed to both sides
        ASSERT_FLOAT_EQ(got[2 * i + 1], left[i]) << i;
    }
}

TEST(Capture, SlowConsumerLosesWholeQuantaAndIsTold) {
    auto ctx = wa::OfflineAudioContext::create(1, 48000, kRate);
    auto one = ctx->createConstantSource();
    auto capture = ctx->createCapture(1, 1024);
    one->connect(*capture);
    one->start(0);
    capture->setCapturing(true);
    ctx->startRendering();  // nobody reads: the ring fills, rendering goes on
    EXPECT_EQ(capture->availableFrames(), 1024u);
    // Worked example: 48000 % 128 is 0, so the expected count is 48000 - 1024 = 46976. When the
    // length is not a whole number of quanta, the last quantum's padding is added.
    EXPECT_EQ(capture->droppedFrames(), 48000u - 1024u + (48000 % 128 ? 128 - 48000 % 128 : 0));
    std::vector<float> out(1024);
    EXPECT_EQ(capture->read(out.data(), 1024), 1024u);
    // The ring still holds the constant source's 1s, up to its last slot.
    EXPECT_FLOAT_EQ(out[1023], 1.f);
}

// A renderer that counts: a rising ramp, made on the render thread.
class Ramp final : public wa::HostedRenderer {
public:
    bool render(float* const* planes, int channels, size_t frames) override {
        // The flag is combined across calls, so one call made off the render thread leaves it
        // false.
        onRenderThread = onRenderThread && wa::isRenderThread();
        // n carries on across calls, so the ramp continues from quantum to quantum. Frame 999
        // gives 0.999, and frame 1000 wraps to 0.
        for (size_t i = 0; i < frames; ++i, ++n)
            for (int c = 0; c < channels; ++c) planes[c][i] = static_cast<float>(n % 1000) / 1000.f;
        return true;
    }
    size_t n = 0;
    bool onRenderThread = true;
};

TEST(HostedSource, FramesComeFromTheRendererOnTheRenderThread) {
    auto ctx = wa::OfflineAudioContext::create(2, 4800, kRate);
    auto src = ctx->createHostedSource(2);
    auto ramp = std::make_shared<Ramp>();
    src->setRenderer(ramp);
    src->connect(ctx->destination());
    auto out = ctx->startRendering();
    EXPECT_TRUE(ramp->onRenderThread);
    // 999 and 1000 sit on either side of the wrap, and 4799 is the last frame.
    for (size_t i : {0u, 1u, 999u, 1000u, 4799u}) {
        EXPECT_FLOAT_EQ(out->getChannelData(0)[i], static_cast<float>(i % 1000) / 1000.f) << i;
        EXPECT_FLOAT_EQ(out->getChannelData(1)[i], static_cast<float>(i % 1000) / 1000.f) << i;
    }
}

TEST(HostedSource, WithoutARendererItIsSilent) {
    auto ctx = wa::OfflineAudioContext::create(1, 1280, kRate);
    auto src = ctx->createHostedSource(1);
    src->connect(ctx->destination());
    src->setRenderer(std::make_shared<Ramp>());
    // Clearing a renderer that was set must bring back silence.
    src->setRenderer(nullptr);
    auto out = ctx->startRendering();
    for (size_t i = 0; i < out->length(); ++i) ASSERT_EQ(out->getChannelData(0)[i], 0.f);
}

// Swapping in an equal curve many times a second changes nothing a
// listener could hear: the output is the same sample for sample.
TEST(WaveShaper, CurveReplacedWhileSoundingLeavesNoSeam) {
    std::vector<float> curve(1024);
    // Index 0 maps to tanh(-3) and index 1023 to tanh(3).
    for (size_t i = 0; i < curve.size(); ++i) curve[i] = std::tanh(3.f * (float(i) / 1023.f * 2 - 1));
    auto render = [&](bool swap) {
        auto ctx = wa::OfflineAudioContext::create(1, 48000, kRate);
        auto osc = ctx->createOscillator();
        auto ws = ctx->createWaveShaper();
        ws->setOversample(wa::OverSampleType::X4);
        ws->setCurve(curve);
        osc->connect(*ws);
        ws->connect(ctx->destination());
        osc->start(0);
        // 60 steps of 800 frames cover the whole 48000-frame render.
        for (int step = 0; step < 60; ++step) {
            if (swap) {
                EXPECT_TRUE(ws->setCurve(curve));
            }
            ctx->renderFrames(800);
        }
        auto b = ctx->renderedBuffer();
        return std::vector<float>(b->getChannelData(0), b->getChannelData(0) + b->length());
    };
    const auto steady = render(false), swapped = render(true);
    float peak = 0;
    for (float v : steady) peak = std::max(peak, std::fabs(v));
    // A peak above 0.9 shows the oscillator drives the shaper well into its curve, so the
    // comparison is not between two silent renders.
    EXPECT_GT(peak, 0.9f);
    ASSERT_EQ(steady.size(), swapped.size());
    // Exact equality is required, not a tolerance.
    for (size_t i = 0; i < steady.size(); ++i) ASSERT_EQ(steady[i], swapped[i]) << i;
}

}  // namespace
