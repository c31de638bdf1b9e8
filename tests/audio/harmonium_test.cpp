#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "AudioRig.h"
#include "Signal.h"
#include "audio/Harmonium.h"

namespace {

using lido::ExpressionMode;
using lido::HarmoniumVoice;
using lido::test::AudioRig;

// A harmonium on the lock-stepped engine, updated every display frame as the
// controller does, with the reverb off so the output is the voices alone.
struct HarmoniumRig {
    explicit HarmoniumRig(bool displayFrames = true) {
        rig.start();
        rig.engine.setReverb(0);
        rig.play(500);  // the wet send has died away
        baseline = rig.offline->liveNodeCount();
        if (displayFrames) {
            displayLoop = [this](double) {
                harmonium.update();
                rig.scheduler.requestAnimationFrame(displayLoop);
            };
            rig.scheduler.requestAnimationFrame(displayLoop);
        }
    }

    void express(ExpressionMode mode, double e) {
        rig.engine.expressionMode = mode;
        rig.engine.setExpression(e);
        rig.engine.setReverb(0);
    }
    HarmoniumVoice& voice(const char* note) {
        HarmoniumVoice* v = harmonium.voices.find(note);
        EXPECT_NE(v, nullptr) << note;
        return *v;
    }
    // Output level over the last ms milliseconds.
    double level(double ms) { return lido::test::rms(rig.output() + rig.now() - AudioRig::frames(ms), AudioRig::frames(ms)); }
    size_t liveNodes() const { return rig.offline->liveNodeCount(); }

    AudioRig rig;
    lido::Harmonium harmonium{rig.engine, rig.scheduler};
    size_t baseline = 0;
    std::function<void(double)> displayLoop;
};

constexpr size_t kWindow = 16384;  // about a third of a second

TEST(Harmonium, PitchModeBendsAWholeToneEachWay) {
    for (double e : {0.0, 0.5, 1.0}) {
        HarmoniumRig h;
        h.express(ExpressionMode::Pitch, e);
        h.harmonium.noteOn("A4");
        h.rig.play(700);
        const double bend = (e - 0.5) * 400;

        HarmoniumVoice& voice = h.voice("A4");
        for (int i : {0, 2, 3}) EXPECT_NEAR(voice.oscs[i]->detune().value(), bend, 0.01) << e << " osc " << i;
        EXPECT_NEAR(voice.osc2->detune().value(), bend + 4, 0.01) << e;

        // The sawtooth and the square share the fundamental 4 cents apart and
        // beat there; the sub-octave and the sawtooth's octave (the square
        // has no even harmonics) stand alone.
        const float* x = h.rig.output() + h.rig.now() - kWindow;
        for (double hz : {220.0, 880.0}) {
            const double measured = lido::test::peakFrequencyNear(x, kWindow, AudioRig::kSampleRate, hz, 350);
            EXPECT_NEAR(lido::test::cents(measured, hz), bend, 1) << "expression " << e << " at " << hz;
        }
    }
}

// At expression 0 the square, sub-octave and fifth are shut: no energy at
// f/2 or 3f/2, and the harmonics keep the sawtooth's 1/n slope through the
// lowpass (a square would add to the odd ones only).
TEST(Harmonium, HarmonicsAtZeroLeaveOnlyTheFundamentalSawtooth) {
    const double f = 220;
    for (double e : {0.0, 1.0}) {
        HarmoniumRig h;
        h.express(ExpressionMode::Harmonics, e);
        h.harmonium.noteOn("A3");
        h.rig.play(800);
        const float* x = h.rig.output() + h.rig.now() - kWindow;
        auto amp = [&](double hz) { return lido::test::amplitudeAt(x, kWindow, AudioRig::kSampleRate, hz); };
        const double fundamental = amp(f), octave = amp(2 * f), subOctave = amp(f / 2), fifth = amp(1.5 * f);
        ASSERT_GT(fundamental, 1e-3);

        HarmoniumVoice& voice = h.voice("A3");
        EXPECT_EQ(voice.filter->type(), wa::BiquadType::Lowpass);
        if (e == 0) {
            EXPECT_NEAR(voice.filter->frequency().value(), 600, 0.1);
            EXPECT_LT(subOctave / fundamental, 1e-3);
            EXPECT_LT(fifth / fundamental, 1e-3);
            const float freqs[2] = {float(f), float(2 * f)};
            float mag[2], phase[2];
            voice.filter->getFrequencyResponse(freqs, mag, phase, 2);
            EXPECT_NEAR(octave / fundamental, 0.5 * mag[1] / mag[0], 0.05 * 0.5 * mag[1] / mag[0]);
        } else {
            // The same measurement hears the other oscillators when they play.
            EXPECT_GT(subOctave / fundamental, 0.05);
            EXPECT_GT(fifth / fundamental, 0.05);
        }
    }
}

TEST(Harmonium, ReleaseIsSilentWithin300msAndFreesTheVoice) {
    HarmoniumRig h;
    h.express(ExpressionMode::Pitch, 0.5);
    h.harmonium.noteOn("A4");
    h.rig.play(500);
    const double held = h.level(20);
    ASSERT_GT(held, 1e-3);
    EXPECT_EQ(h.liveNodes(), h.baseline + 10);

    HarmoniumVoice& voice = h.voice("A4");
    std::vector<std::weak_ptr<wa::OscillatorNode>> oscs(voice.oscs.begin(), voice.oscs.end());
    std::weak_ptr<wa::GainNode> out = voice.gain;

    h.harmonium.noteOff("A4");
    EXPECT_TRUE(h.harmonium.voices.empty());
    h.rig.play(100);
    EXPECT_LT(h.level(20), 0.2 * held);  // fading, with the 0.04 s time constant
    EXPECT_GT(h.level(20), 1e-4 * held);
    h.rig.play(200);
    EXPECT_LT(h.level(40), 1e-5 * held);
    for (auto& osc : oscs) EXPECT_TRUE(osc.expired());
    h.rig.play(1500);  // the filter's tail has passed too
    EXPECT_TRUE(out.expired());
    EXPECT_EQ(h.liveNodes(), h.baseline);
    EXPECT_EQ(h.rig.scheduler.pendingTimers(), 0u);

    h.harmonium.noteOff("A4");  // no voice: ignored
    h.harmonium.noteOff("C2");
    EXPECT_EQ(h.rig.scheduler.pendingTimers(), 0u);
}

TEST(Harmonium, RetriggerKeepsOneVoiceAndReleasesTheOld) {
    HarmoniumRig h;
    h.express(ExpressionMode::Pitch, 0.5);
    h.harmonium.noteOn("A4");
    h.rig.play(1300);
    // Over a whole second, the beat of the square against the sawtooth.
    const double single = h.level(1000);
    h.harmonium.noteOn("A4");
    EXPECT_EQ(h.harmonium.voices.size(), 1u);
    h.rig.play(2000);
    EXPECT_EQ(h.liveNodes(), h.baseline + 10);
    EXPECT_NEAR(h.level(1000), single, 0.1 * single);

    h.harmonium.noteOff("A4");
    h.rig.play(300);
    EXPECT_LT(h.level(40), 1e-5 * single);
}

TEST(Harmonium, DisposeReleasesEveryVoice) {
    HarmoniumRig h;
    h.express(ExpressionMode::Volume, 0.7);
    h.harmonium.dispose();  // nothing sounding: nothing happens
    EXPECT_EQ(h.rig.scheduler.pendingTimers(), 0u);

    for (const char* note : {"C4", "E4", "G4"}) h.harmonium.noteOn(note);
    EXPECT_EQ(h.harmonium.voices.notes(), (std::vector<std::string>{"C4", "E4", "G4"}));
    h.rig.play(400);
    const double chord = h.level(50);
    ASSERT_GT(chord, 1e-3);

    h.harmonium.dispose();
    EXPECT_TRUE(h.harmonium.voices.empty());
    h.rig.play(300);
    EXPECT_LT(h.level(40), 1e-5 * chord);
    h.rig.play(1500);
    EXPECT_EQ(h.liveNodes(), h.baseline);
}

TEST(Harmonium, FilterModeBandpassStaysOnItsVoiceUntilHarmonicsOrVibrato) {
    HarmoniumRig h;
    h.express(ExpressionMode::Filter, 0.5);
    h.harmonium.noteOn("C4");
    h.rig.play(200);
    EXPECT_EQ(h.voice("C4").filter->type(), wa::BiquadType::Bandpass);
    EXPECT_NEAR(h.voice("C4").filter->frequency().value(), 4100, 1);

    for (ExpressionMode later : {ExpressionMode::Volume, ExpressionMode::Pitch, ExpressionMode::Chaos}) {
        h.express(later, 0.5);
        h.rig.play(100);
        EXPECT_EQ(h.voice("C4").filter->type(), wa::BiquadType::Bandpass) << lido::expressionModeId(later);
    }
    h.express(ExpressionMode::Volume, 0.5);
    h.harmonium.noteOn("E4");
    h.rig.play(200);
    EXPECT_EQ(h.voice("C4").filter->type(), wa::BiquadType::Bandpass);
    EXPECT_EQ(h.voice("E4").filter->type(), wa::BiquadType::Lowpass);

    h.express(ExpressionMode::Vibrato, 0.5);
    h.rig.play(50);
    EXPECT_EQ(h.voice("C4").filter->type(), wa::BiquadType::Lowpass);
}

// Without display frames no update runs: the voice keeps its note-on values.
TEST(Harmonium, WithoutFramesAVoiceHoldsTheAttackTargetWithTheFifthSilent) {
    HarmoniumRig h(false);
    h.express(ExpressionMode::Volume, 1);
    h.harmonium.noteOn("A4", 0.5);
    h.rig.play(500);
    HarmoniumVoice& voice = h.voice("A4");
    EXPECT_NEAR(voice.gain->gain().value(), 0.1, 1e-4);
    EXPECT_EQ(voice.oscGains[3]->gain().value(), 0);
    EXPECT_FLOAT_EQ(voice.oscGains[0]->gain().value(), 0.125f);
    EXPECT_NEAR(voice.filter->frequency().value(), 800, 1e-3);
    EXPECT_GT(h.level(50), 1e-3);
}

// The vibrato follows the wall clock: full depth at expression 1, none at 0.
TEST(Harmonium, VibratoSwingsSixtyCentsEachWayAtFullExpression) {
    for (double e : {0.0, 1.0}) {
        HarmoniumRig h;
        h.express(ExpressionMode::Vibrato, e);
        h.harmonium.noteOn("A4");
        double low = 1e9, high = -1e9;
        for (int frame = 0; frame < 90; ++frame) {
            h.rig.lockStep->step();
            const double d = h.voice("A4").oscs[0]->detune().value();
            low = std::min(low, d);
            high = std::max(high, d);
        }
        if (e == 1) {
            EXPECT_GT(high, 50);
            EXPECT_LT(low, -50);
            EXPECT_LE(high, 60.01);
            EXPECT_GE(low, -60.01);
        } else {
            EXPECT_NEAR(high, 0, 1e-3);
            EXPECT_NEAR(low, 0, 1e-3);
        }
    }
}

// Every mode at both ends of the expression keeps a held note sounding and
// the output finite (the chaos gains may swing negative).
TEST(Harmonium, EveryModeKeepsTheVoiceAudibleAndFinite) {
    HarmoniumRig h;
    h.harmonium.noteOn("D3", 1.0);
    for (ExpressionMode mode : {ExpressionMode::Volume, ExpressionMode::Pitch, ExpressionMode::Filter,
                                ExpressionMode::Harmonics, ExpressionMode::Vibrato, ExpressionMode::Chaos}) {
        for (double e : {0.0, 1.0}) {
            h.express(mode, e);
            const size_t from = h.rig.now();
            h.rig.play(250);
            const float* x = h.rig.output() + from;
            const size_t n = h.rig.now() - from;
            EXPECT_TRUE(std::all_of(x, x + n, [](float s) { return std::isfinite(s); }));
            EXPECT_GT(h.level(50), 1e-4) << lido::expressionModeId(mode) << " " << e;
        }
    }
}

}  // namespace
