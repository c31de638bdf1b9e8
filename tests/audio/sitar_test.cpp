#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "InstrumentRig.h"
#include "audio/BuzzCurve.h"
#include "audio/Sitar.h"

namespace {

using lido::ExpressionMode;
using lido::Sitar;
using lido::SitarVoice;
using lido::test::AudioRig;
using SitarRig = lido::test::InstrumentRig<Sitar>;

SitarVoice& voiceOf(SitarRig& s, const char* note) {
    SitarVoice* v = s.instrument.voices.find(note);
    EXPECT_NE(v, nullptr) << note;
    return *v;
}

TEST(BuzzCurve, RunsFromMinusOneToJustBelowOne) {
    const std::vector<float> curve = lido::makeBuzzCurve(0.3);
    ASSERT_EQ(curve.size(), 256u);
    EXPECT_NEAR(curve[0], -0.98, 0.005);
    EXPECT_NEAR(curve[128], 0, 1e-7);
    EXPECT_NEAR(curve[255], 0.98, 0.005);
    const double lastX = 127.0 / 128;
    EXPECT_FLOAT_EQ(curve[255], float(std::tanh(lastX * 1.9) + 0.03 * std::sin(20 * lastX)));
    // The ripple grows with the amount.
    const std::vector<float> flat = lido::makeBuzzCurve(0);
    EXPECT_FLOAT_EQ(flat[200], float(std::tanh(200.0 / 128 - 1)));
}

// The string starts 3 % flat and glides up to pitch along an exponential
// ramp of 80 ms; the sympathetic strings start in tune.
TEST(Sitar, MainStringSlidesUpToPitchIn80ms) {
    SitarRig s;
    s.express(ExpressionMode::Pitch, 0.5);
    const size_t start = s.audioFrame();
    s.instrument.noteOn("A4");
    SitarVoice& voice = voiceOf(s, "A4");
    const double k[4] = {2, 3, 1.5, 4};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(voice.sympatheticOscs[i].osc->frequency().value(), float(440 * k[i]));

    s.rig.play(40);
    EXPECT_NEAR(voice.mainOsc->frequency().value(), 440 * std::sqrt(0.97), 0.01);
    s.rig.play(60);
    EXPECT_FLOAT_EQ(voice.mainOsc->frequency().value(), 440);

    // Heard: about 43 cents flat over the first 30 ms, in tune afterwards.
    s.rig.play(400);
    const double early =
        lido::test::peakFrequencyNear(s.since(start), AudioRig::frames(30), AudioRig::kSampleRate, 440, 150);
    EXPECT_NEAR(lido::test::cents(early, 440), -43, 8);
    EXPECT_NEAR(lido::test::cents(s.pitchNear(440, 300), 440), 0, 1);
}

TEST(Sitar, PitchModeBendsEveryStringTwoSemitonesEachWay) {
    for (double e : {0.0, 0.5, 1.0}) {
        SitarRig s;
        s.express(ExpressionMode::Pitch, e);
        s.instrument.noteOn("A3");
        s.rig.play(700);
        const double bend = (e - 0.5) * 400;
        SitarVoice& voice = voiceOf(s, "A3");
        EXPECT_NEAR(voice.mainOsc->detune().value(), bend, 0.01);
        for (const auto& string : voice.sympatheticOscs) EXPECT_NEAR(string.osc->detune().value(), bend, 0.01);
        // The main string alone sounds near the note, and sympathetic string
        // 2 alone near 3/2 of it.
        EXPECT_NEAR(lido::test::cents(s.pitchNear(220, 300), 220), bend, 1) << "expression " << e;
        const double fifth = 330 * std::exp2(bend / 1200);
        EXPECT_NEAR(lido::test::cents(s.pitchNear(fifth, 300, 150), 330), bend, 1) << "expression " << e;
    }
}

// At 0 the sympathetic strings fall silent and the main string stays; they
// come in with the expression.
TEST(Sitar, HarmonicsAtZeroLeaveTheMainStringAlone) {
    const double f = 220;
    for (double e : {0.0, 1.0}) {
        SitarRig s;
        s.express(ExpressionMode::Harmonics, e);
        s.instrument.noteOn("A3", 1.0);
        s.rig.play(1000);
        const double main = s.amplitude(f, 300);
        ASSERT_GT(main, 1e-3);
        const double sympathetic = s.amplitude(1.5 * f, 300);  // string 2 only
        if (e == 0) EXPECT_LT(sympathetic / main, 1e-3);
        else EXPECT_GT(sympathetic / main, 0.05);
        EXPECT_NEAR(voiceOf(s, "A3").bodyFilter->frequency().value(), f * (1 + 3 * e), 0.01);
    }
}

// In `volume` at 0 the sympathetic strings fade out while the main string
// holds its sustain of 0.1 × velocity and does not die away.
TEST(Sitar, HeldNoteSustainsAtATenthOfItsVelocity) {
    SitarRig s;
    s.express(ExpressionMode::Volume, 0);
    s.instrument.noteOn("A3", 0.5);
    s.rig.play(5000);
    SitarVoice& voice = voiceOf(s, "A3");
    EXPECT_NEAR(voice.gain->gain().value(), 0.05, 5e-4);
    const double held = s.level(500);
    EXPECT_GT(held, 2e-4);
    EXPECT_LT(s.amplitude(330, 300) / s.amplitude(220, 300), 1e-3);
    s.rig.play(3000);
    EXPECT_NEAR(s.level(500), held, 0.01 * held);
}

// The body band-pass never goes below 100 Hz; the buzz curve is new on
// every frame, computed from the frame's wall clock.
TEST(Sitar, ChaosKeepsTheBodyAbove100HzAndRenewsTheBuzzEveryFrame) {
    SitarRig s;
    s.express(ExpressionMode::Chaos, 1);
    s.instrument.noteOn("A2");
    const size_t from = s.rig.now();
    double lowest = 1e9;
    std::set<float> buzzSamples;
    for (int frame = 0; frame < 150; ++frame) {
        s.rig.lockStep->step();
        SitarVoice& voice = voiceOf(s, "A2");
        lowest = std::min<double>(lowest, voice.bodyFilter->frequency().value());
        const double T = s.rig.scheduler.nowMs() / 1000;
        const std::vector<float> expected = lido::makeBuzzCurve(0.2 + 0.6 + std::sin(5 * T) * 0.2);
        ASSERT_EQ(voice.waveshaper->curve(), expected) << "frame " << frame;
        buzzSamples.insert(voice.waveshaper->curve()[40]);
    }
    EXPECT_GE(lowest, 100 - 1e-3);
    EXPECT_LT(lowest, 100.5);  // the floor is reached
    EXPECT_GT(buzzSamples.size(), 140u);
    EXPECT_TRUE(s.allFinite(from));
    EXPECT_GT(s.level(100), 1e-3);
}

TEST(Sitar, RetriggerKeepsOneVoiceAndReleasesTheOld) {
    SitarRig s;
    s.express(ExpressionMode::Filter, 0.3);
    s.instrument.noteOn("E4");
    s.rig.play(300);
    const double first = voiceOf(s, "E4").startTime;
    s.instrument.noteOn("E4");
    ASSERT_EQ(s.instrument.voices.size(), 1u);
    EXPECT_GT(voiceOf(s, "E4").startTime, first);
    EXPECT_EQ(s.liveNodes(), s.baseline + 26);
    s.rig.play(2000);  // 800 ms timer, then the body filter's tail
    EXPECT_EQ(s.liveNodes(), s.baseline + 13);
    EXPECT_GT(s.level(50), 1e-3);
}

// Dispose releases this sitar's voices with their 0.15 s fade and leaves
// another sitar on the engine sounding.
TEST(Sitar, DisposeReleasesItsVoicesWhichRunOn) {
    SitarRig s;
    Sitar looperSitar(s.rig.engine, s.rig.scheduler);
    s.express(ExpressionMode::Vibrato, 0.5);
    s.instrument.dispose();
    EXPECT_EQ(s.rig.scheduler.pendingTimers(), 0u);

    looperSitar.noteOn("E3");  // nothing of it near A4
    s.instrument.noteOn("A4");
    s.instrument.noteOn("C#5");
    s.rig.play(1500);
    EXPECT_EQ(s.liveNodes(), s.baseline + 3 * 13);
    const double both = s.amplitude(440, 200);
    ASSERT_GT(both, 1e-3);

    const size_t off = s.audioFrame();
    s.instrument.dispose();
    EXPECT_TRUE(s.instrument.voices.empty());
    s.rig.play(300);
    // A4 fades with the 0.15 s time constant instead of stopping.
    auto a4 = [&](size_t from) { return lido::test::amplitudeAt(s.since(from), 2048, AudioRig::kSampleRate, 440); };
    const double at = a4(off), later = a4(off + AudioRig::frames(150));
    EXPECT_NEAR(later / at, std::exp(-1), 0.1);

    s.rig.play(2000);
    EXPECT_EQ(s.liveNodes(), s.baseline + 13);
    EXPECT_LT(s.amplitude(440, 200), 1e-4 * both);
    EXPECT_GT(s.amplitude(164.81, 200), 1e-3);  // the looper's E3
    EXPECT_EQ(looperSitar.voices.size(), 1u);
}

}  // namespace
