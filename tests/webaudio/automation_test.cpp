// AudioParam automation: exact values, refused calls, and bounded cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "webaudio/WebAudio.h"

namespace {

constexpr float kRate = 48000;

// A constant 1 through a gain whose automation is under test: the output is
// the parameter's value at every frame.
struct Probe {
    std::unique_ptr<wa::OfflineAudioContext> ctx = wa::OfflineAudioContext::create(1, 48000, kRate);
    std::shared_ptr<wa::ConstantSourceNode> one = ctx->createConstantSource();
    std::shared_ptr<wa::GainNode> gain = ctx->createGain();
    Probe() {
        one->connect(*gain);
        gain->connect(ctx->destination());
        one->start(0);
    }
    wa::AudioParam& param() { return gain->gain(); }
    const float* render() { return ctx->startRendering()->getChannelData(0); }
};

double at(double seconds) { return seconds * kRate; }

TEST(Automation, FormulasAtFrameTimes) {
    Probe p;
    auto& g = p.param();
    ASSERT_TRUE(g.setValueAtTime(0.2f, 0.0));
    ASSERT_TRUE(g.linearRampToValueAtTime(1.0f, 0.1));
    ASSERT_TRUE(g.exponentialRampToValueAtTime(0.01f, 0.3));
    ASSERT_TRUE(g.setTargetAtTime(0.5f, 0.4, 0.05));
    ASSERT_TRUE(g.setValueCurveAtTime({0.f, 1.f, 0.f}, 0.6, 0.2));
    const float* y = p.render();

    auto linear = [](double t) { return 0.2 + 0.8 * t / 0.1; };
    auto expo = [](double t) { return 1.0 * std::pow(0.01, (t - 0.1) / 0.2); };
    auto target = [](double t) { return 0.5 + (0.01 - 0.5) * std::exp(-(t - 0.4) / 0.05); };
    auto curve = [](double t) { double x = (t - 0.6) / 0.2 * 2; return x < 1 ? x : 2 - x; };
    for (double t : {0.0, 0.025, 0.05, 0.0999}) EXPECT_NEAR(y[size_t(at(t))], linear(std::round(at(t)) / kRate), 1e-5) << t;
    for (double t : {0.15, 0.2, 0.29}) EXPECT_NEAR(y[size_t(at(t))], expo(at(t) / kRate), 1e-5) << t;
    for (double t : {0.31, 0.39}) EXPECT_NEAR(y[size_t(at(t))], 0.01, 1e-6) << t;
    for (double t : {0.4, 0.45, 0.55}) EXPECT_NEAR(y[size_t(at(t))], target(at(t) / kRate), 1e-5) << t;
    for (double t : {0.65, 0.7, 0.75}) EXPECT_NEAR(y[size_t(at(t))], curve(at(t) / kRate), 1e-4) << t;
    EXPECT_NEAR(y[size_t(at(0.9))], 0.0, 1e-6);  // the curve's last value holds
}

TEST(Automation, CancelScheduledValuesDropsLaterEvents) {
    Probe p;
    auto& g = p.param();
    g.setValueAtTime(0.25f, 0.1);
    g.setValueAtTime(0.75f, 0.5);
    g.linearRampToValueAtTime(0.0f, 0.8);
    ASSERT_TRUE(g.cancelScheduledValues(0.5));
    const float* y = p.render();
    EXPECT_FLOAT_EQ(y[size_t(at(0.05))], 1.0f);
    EXPECT_FLOAT_EQ(y[size_t(at(0.3))], 0.25f);
    EXPECT_FLOAT_EQ(y[size_t(at(0.9))], 0.25f);
}

TEST(Automation, CancelAndHoldInsideARampKeepsTheRampValue) {
    Probe p;
    auto& g = p.param();
    g.setValueAtTime(0.0f, 0.0);
    g.linearRampToValueAtTime(1.0f, 0.4);
    ASSERT_TRUE(g.cancelAndHoldAtTime(0.1));
    const float* y = p.render();
    EXPECT_NEAR(y[size_t(at(0.05))], 0.125, 1e-5);
    EXPECT_NEAR(y[size_t(at(0.2))], 0.25, 1e-5);
    EXPECT_NEAR(y[size_t(at(0.9))], 0.25, 1e-5);
}

TEST(Automation, AudioRateInputAddsToTheAutomation) {
    Probe p;
    auto lfo = p.ctx->createConstantSource();
    lfo->offset().setValue(0.25f);
    lfo->connect(p.param());
    lfo->start(0.5);
    p.param().setValue(0.5f);
    const float* y = p.render();
    EXPECT_FLOAT_EQ(y[100], 0.5f);
    EXPECT_FLOAT_EQ(y[size_t(at(0.6))], 0.75f);
}

// A node reads several moving parameters at once (an oscillator its
// frequency, its detune and the gain it renders into; a filter all four of
// its own): each must keep its own values while the others are computed.
// Heard as a tone of the right pitch and level through a wide-open filter.
TEST(Automation, MovingParametersOfOneNodeKeepTheirOwnValues) {
    auto ctx = wa::OfflineAudioContext::create(1, 48000, kRate);
    auto osc = ctx->createOscillator();
    auto gain = ctx->createGain();
    auto filter = ctx->createBiquadFilter();
    osc->connect(*gain);
    gain->connect(*filter);
    filter->connect(ctx->destination());
    auto sweep = [](wa::AudioParam& p, float from, float to) {
        ASSERT_TRUE(p.setValueAtTime(from, 0.0));
        ASSERT_TRUE(p.linearRampToValueAtTime(to, 1.0));
    };
    sweep(osc->frequency(), 440.f, 441.f);
    sweep(osc->detune(), 0.f, 1.f);
    sweep(gain->gain(), 0.5f, 0.501f);
    filter->setType(wa::BiquadType::Lowpass);
    sweep(filter->frequency(), 8000.f, 8100.f);
    sweep(filter->Q(), 0.f, 0.1f);
    sweep(filter->gain(), 0.f, 1.f);
    sweep(filter->detune(), 0.f, 1.f);
    osc->start(0);
    const float* y = ctx->startRendering()->getChannelData(0);

    const size_t from = size_t(at(0.1)), to = size_t(at(1.0));
    double energy = 0;
    int rises = 0;
    for (size_t i = from; i < to; ++i) {
        energy += double(y[i]) * y[i];
        rises += y[i - 1] < 0.f && y[i] >= 0.f;
    }
    const double rms = std::sqrt(energy / double(to - from));
    EXPECT_NEAR(rms, 0.5005 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(rises / 0.9, 440.7, 2.0);
}

// A stereo source into a parameter is heard as the mean of its channels.
TEST(Automation, StereoInputIsMixedDownToOnePlane) {
    Probe p;
    auto stereo = p.ctx->createBuffer(2, 48000, kRate);
    std::fill_n(stereo->getChannelData(0), 48000, 0.5f);
    std::fill_n(stereo->getChannelData(1), 48000, 0.25f);
    auto source = p.ctx->createBufferSource();
    ASSERT_TRUE(source->setBuffer(stereo));
    source->connect(p.param());
    source->start(0);
    p.param().setValue(0.0f);
    const float* y = p.render();
    EXPECT_FLOAT_EQ(y[1000], 0.375f);
}

// A parameter left with nothing scheduled, or whose SetTarget has arrived,
// still follows what is scheduled later while the render runs.
TEST(Automation, SettledParameterFollowsLaterEvents) {
    Probe p;
    auto& g = p.param();
    g.setValueAtTime(0.3f, 0.0);
    g.setTargetAtTime(0.8f, 0.01, 0.001);
    ASSERT_EQ(p.ctx->renderFrames(size_t(at(0.2))), size_t(at(0.2)));
    g.setValueAtTime(0.1f, 0.25);
    g.linearRampToValueAtTime(0.6f, 0.35);
    ASSERT_EQ(p.ctx->renderFrames(size_t(at(0.2))), size_t(at(0.2)));
    g.setValue(0.9f);
    const float* y = p.render();
    EXPECT_FLOAT_EQ(y[size_t(at(0.15))], 0.8f);
    EXPECT_FLOAT_EQ(y[size_t(at(0.249))], 0.8f);
    EXPECT_FLOAT_EQ(y[size_t(at(0.25))], 0.1f);
    EXPECT_NEAR(y[size_t(at(0.3))], 0.35f, 1e-5);
    EXPECT_FLOAT_EQ(y[size_t(at(0.38))], 0.6f);
    EXPECT_FLOAT_EQ(y[size_t(at(0.5))], 0.9f);
}

// Ramps and approaches that run for many quanta stay on their formulas to
// the end (the values are carried from quantum to quantum), and follow what
// is scheduled or cancelled while they are under way.
TEST(Automation, LongSegmentsStayExactAndFollowLateChanges) {
    {
        auto ctx = wa::OfflineAudioContext::create(1, size_t(kRate) * 12, kRate);
        auto one = ctx->createConstantSource();
        auto gain = ctx->createGain();
        one->connect(*gain);
        gain->connect(ctx->destination());
        one->start(0);
        auto& g = gain->gain();
        g.setValueAtTime(0.0f, 0.0);
        g.linearRampToValueAtTime(1.0f, 4.0);
        g.exponentialRampToValueAtTime(0.001f, 8.0);
        g.setTargetAtTime(0.5f, 8.0, 1.5);
        const float* y = ctx->startRendering()->getChannelData(0);
        // Frame k is at time k / rate: the formulas are taken there.
        for (size_t k = 1000; k < size_t(at(12.0)); k += 17713) {
            const double t = k / double(kRate);
            double want;
            if (t < 4.0) want = t / 4.0;
            else if (t < 8.0) want = std::pow(0.001, (t - 4.0) / 4.0);
            else want = 0.5 + (0.001 - 0.5) * std::exp(-(t - 8.0) / 1.5);
            EXPECT_NEAR(y[k] / want, 1.0, 1e-6) << t;
        }
    }
    Probe p;
    auto& g = p.param();
    g.setValueAtTime(0.0f, 0.0);
    g.setTargetAtTime(1.0f, 0.0, 0.5);
    g.linearRampToValueAtTime(0.2f, 0.9);
    ASSERT_EQ(p.ctx->renderFrames(size_t(at(0.1))), size_t(at(0.1)));
    g.setValueAtTime(0.7f, 0.2);  // lands inside what was an approach
    ASSERT_EQ(p.ctx->renderFrames(size_t(at(0.2))), size_t(at(0.2)));
    g.cancelAndHoldAtTime(0.5);   // stops the ramp from 0.7 to 0.2 halfway
    const float* y = p.render();
    EXPECT_NEAR(y[size_t(at(0.15))], 1.0 - std::exp(-0.15 / 0.5), 2e-7);
    EXPECT_FLOAT_EQ(y[size_t(at(0.2))], 0.7f);
    EXPECT_NEAR(y[size_t(at(0.35))], 0.7 - 0.5 * (0.15 / 0.7), 2e-7);
    EXPECT_NEAR(y[size_t(at(0.8))], 0.7 - 0.5 * (0.3 / 0.7), 2e-7);
}

// Refused calls report why and leave the timeline as it was.
TEST(Automation, InvalidCallsChangeNothing) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    Probe p;
    auto& g = p.param();
    ASSERT_TRUE(g.setValueAtTime(0.5f, 0.0));
    ASSERT_TRUE(g.setValueAtTime(-0.5f, 0.2));
    struct Bad {
        const char* what;
        wa::Result result;
    };
    const Bad bad[] = {
        {"NaN value", g.setValueAtTime(float(nan), 0.1)},
        {"infinite time", g.linearRampToValueAtTime(1.f, inf)},
        {"NaN time", g.setTargetAtTime(1.f, nan, 0.1)},
        {"negative time", g.setValueAtTime(1.f, -0.1)},
        {"zero time constant", g.setTargetAtTime(1.f, 0.1, 0.0)},
        {"negative time constant", g.setTargetAtTime(1.f, 0.1, -1.0)},
        {"exponential ramp to 0", g.exponentialRampToValueAtTime(0.f, 0.1)},
        {"exponential ramp across 0", g.exponentialRampToValueAtTime(0.3f, 0.4)},
        {"curve of one value", g.setValueCurveAtTime({1.f}, 0.5, 0.1)},
        {"curve with NaN", g.setValueCurveAtTime({1.f, float(nan)}, 0.5, 0.1)},
        {"curve over an event", g.setValueCurveAtTime({1.f, 2.f}, 0.15, 0.1)},
        {"negative cancel time", g.cancelScheduledValues(-1)},
        {"NaN cancel-and-hold time", g.cancelAndHoldAtTime(nan)},
        {"NaN value set directly", g.setValue(float(nan))},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(b.result) << b.what;
        EXPECT_NE(b.result.error, wa::Error::None) << b.what;
        EXPECT_STRNE(b.result.message, "") << b.what;
    }
    const float* y = p.render();
    EXPECT_FLOAT_EQ(y[size_t(at(0.1))], 0.5f);
    EXPECT_FLOAT_EQ(y[size_t(at(0.5))], -0.5f);
}

// A parameter that receives a new target every display frame keeps only
// what it still needs, however long it runs.
TEST(Automation, PerFrameTargetsDoNotAccumulate) {
    auto ctx = wa::OfflineAudioContext::create(1, size_t(kRate) * 600, kRate);
    auto one = ctx->createConstantSource();
    auto gain = ctx->createGain();
    one->connect(*gain);
    gain->connect(ctx->destination());
    one->start(0);
    size_t most = 0;
    for (int frame = 0; frame < 60 * 600; ++frame) {
        const double now = ctx->currentTime();
        gain->gain().setTargetAtTime(0.5f + 0.4f * std::sin(frame * 0.05f), now, 0.03);
        most = std::max(most, gain->gain().scheduledEventCount());
        ctx->renderFrames(800);
    }
    EXPECT_LE(most, wa::ParamTimeline::kPruneBatch + 4);
    const float* y = ctx->renderedBuffer()->getChannelData(0);
    EXPECT_GT(y[ctx->length() - 1], 0.05f);
    EXPECT_LT(y[ctx->length() - 1], 0.95f);
}

// A schedule of thousands of steps set ahead, and more appended while it
// plays: every step sounds at its level from its own frame, however many
// steps have passed and been dropped behind it.
TEST(Automation, ALongScheduleAheadPlaysEveryStepWhileMoreAreAdded) {
    constexpr int64_t kStep = 96;  // frames per step: 2 ms, not a multiple of the quantum
    constexpr int kAhead = 3000, kLater = 2000;
    auto ctx = wa::OfflineAudioContext::create(1, size_t((kAhead + kLater) * kStep), kRate);
    auto one = ctx->createConstantSource();
    auto gain = ctx->createGain();
    one->connect(*gain);
    gain->connect(ctx->destination());
    one->start(0);
    auto level = [](int k) { return float(k % 97) / 97.f + (k % 2 ? 0.001f : 0.f); };
    auto schedule = [&](int k) {
        // Odd steps are short ramps that end on the step's frame.
        const double t = double(k * kStep) / kRate;
        if (k % 2) ASSERT_TRUE(gain->gain().linearRampToValueAtTime(level(k), t));
        else ASSERT_TRUE(gain->gain().setValueAtTime(level(k), t));
    };
    for (int k = 0; k < kAhead; ++k) schedule(k);
    for (int k = kAhead; k < kAhead + kLater; k += 100) {
        ctx->renderFrames(size_t(100 * kStep) - 17);
        for (int j = k; j < k + 100; ++j) schedule(j);
    }
    ctx->renderFrames(ctx->length());
    const float* y = ctx->renderedBuffer()->getChannelData(0);
    for (int k = 0; k < kAhead + kLater; k += 2) ASSERT_EQ(y[k * kStep], level(k)) << "step " << k;
    for (int k = 1; k < kAhead + kLater; k += 2) ASSERT_NEAR(y[k * kStep], level(k), 1e-6f) << "step " << k;
    EXPECT_EQ(gain->gain().value(), level(kAhead + kLater - 1));
}

}  // namespace
