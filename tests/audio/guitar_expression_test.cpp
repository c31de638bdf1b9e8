#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "GuitarRig.h"
#include "audio/NoteFrequency.h"

namespace {

using lido::ExpressionMode;
using lido::GuitarVoice;
using lido::test::AudioRig;
using lido::test::GuitarRig;

constexpr size_t kWindow = 16384;

GuitarVoice& voiceOf(GuitarRig& g, const char* note) {
    GuitarVoice* voice = g.guitar->voices.find(note);
    EXPECT_NE(voice, nullptr) << note;
    return *voice;
}

// Measured against the same string unbent (same seed, expression 0.5).
TEST(GuitarExpression, PitchModeBendsTwoSemitonesEachWay) {
    double unbent = 0;
    for (double e : {0.5, 0.0, 1.0}) {
        GuitarRig g;
        g.express(ExpressionMode::Pitch, e);
        g.guitar->noise.reseed(5);
        g.guitar->noteOn("A3");
        g.play(300);
        EXPECT_NEAR(voiceOf(g, "A3").source->playbackRate().value(), std::exp2((e - 0.5) * 4 / 12), 1e-5) << e;
        if (e == 0.5) {
            EXPECT_EQ(voiceOf(g, "A3").source->playbackRate().value(), 1.0f);
        }
        EXPECT_NEAR(voiceOf(g, "A3").gain->gain().value(), 0.45 * 0.8, 1e-4);
        g.play(350);
        const double measured = lido::test::pitchNear(g.last(kWindow), kWindow, 220 * std::exp2((e - 0.5) / 3), 60);
        if (e == 0.5) {
            unbent = measured;
        } else {
            EXPECT_NEAR(lido::test::cents(measured, unbent), (e - 0.5) * 400, 0.5) << e;
        }
    }
}

// The mode moves only the upper body resonance: at 0 it dips to -2 dB and
// the fundamental sounds on; at 1 it peaks at +8 dB. What the listener gets
// at each harmonic moves by the filter's own change in response there.
TEST(GuitarExpression, HarmonicsReshapesTheUpperBodyAndLeavesTheFundamental) {
    const double f = lido::noteToFrequency("A2");
    const double partials[] = {f, 2 * f, 8 * f};
    double amplitude[2][3];
    float response[2][3];
    for (int i = 0; i < 2; ++i) {
        GuitarRig g;
        g.express(ExpressionMode::Harmonics, i);
        g.guitar->noise.reseed(5);
        g.guitar->noteOn("A2");
        g.play(600);
        GuitarVoice& voice = voiceOf(g, "A2");
        EXPECT_NEAR(voice.body2->gain().value(), i == 0 ? -2 : 8, 1e-3);
        EXPECT_NEAR(voice.body2->frequency().value(), 250, 1e-3);
        EXPECT_NEAR(voice.body1->gain().value(), 3, 1e-6);
        EXPECT_NEAR(voice.gain->gain().value(), 0.45 * 0.8, 1e-4);
        float hz[3], phase[3];
        for (int k = 0; k < 3; ++k) hz[k] = float(partials[k]);
        voice.body2->getFrequencyResponse(hz, response[i], phase, 3);
        for (int k = 0; k < 3; ++k)
            amplitude[i][k] = lido::test::amplitudeAt(g.last(kWindow), kWindow, AudioRig::kSampleRate, lido::test::pitchNear(g.last(kWindow), kWindow, partials[k], 30));
    }
    EXPECT_GT(amplitude[0][0], 0.2 * amplitude[0][1]) << "the fundamental sounds at 0";
    for (int k = 0; k < 3; ++k) {
        const double heard = 20 * std::log10(amplitude[1][k] / amplitude[0][k]);
        const double filter = 20 * std::log10(response[1][k] / response[0][k]);
        EXPECT_NEAR(heard, filter, 0.3) << "partial " << k;
    }
    EXPECT_GT(20 * std::log10(response[1][1] / response[0][1]), 8) << "near the resonance";
    EXPECT_LT(20 * std::log10(response[1][2] / response[0][2]), 1) << "far above it";
}

// The floors hold whatever the expression: a quiet note at 0 stays at 0.02,
// and even an expression far outside [0, 1] (written straight into the
// engine, which the setter would clamp) bends no lower than two octaves.
TEST(GuitarExpression, ChaosNeverDropsBelowItsFloors) {
    struct Row {
        double expression;
        double velocity;
        bool rateFloorReached;
    };
    for (const Row& row : {Row{0, 0.05, false}, Row{-10, 0.8, true}}) {
        GuitarRig g;
        g.express(ExpressionMode::Chaos, 0);
        g.rig.engine.expression = row.expression;
        g.guitar->noteOn("A3", row.velocity);
        double lowRate = 1e9, lowLevel = 1e9;
        for (int frame = 0; frame < 150; ++frame) {
            g.rig.lockStep->step();
            if (frame < 20) continue;  // from the note-on values to the mode's
            GuitarVoice& voice = voiceOf(g, "A3");
            lowRate = std::min<double>(lowRate, voice.source->playbackRate().value());
            lowLevel = std::min<double>(lowLevel, voice.gain->gain().value());
        }
        SCOPED_TRACE(row.expression);
        EXPECT_GE(lowRate, 0.25 - 1e-6);
        EXPECT_GE(lowLevel, 0.02 - 1e-6);
        EXPECT_LT(lowLevel, 0.021);
        if (row.rateFloorReached) {
            EXPECT_LT(lowRate, 0.26);
        }
        EXPECT_GT(g.level(50), 1e-6);
    }
}

TEST(GuitarExpression, FilterModeDrivesTheSharedToneFilterOnlyWhileNotesSound) {
    GuitarRig g;
    lido::GuitarEffects& fx = g.fx();
    g.express(ExpressionMode::Filter, 0.25);
    g.play(300);
    EXPECT_NEAR(fx.toneFilter->frequency().value(), 8000, 0.5) << "no note: untouched";
    EXPECT_NEAR(fx.toneFilter->Q().value(), 0.5, 1e-4);

    g.guitar->noteOn("C4", 0.6);
    g.guitar->noteOn("E4", 0.6);
    g.play(300);
    EXPECT_NEAR(fx.toneFilter->frequency().value(), 2150, 0.5);
    EXPECT_NEAR(fx.toneFilter->Q().value(), 3.25, 1e-3);
    EXPECT_NEAR(voiceOf(g, "C4").gain->gain().value(), 0.3, 1e-4);

    // After the notes end the filter keeps the mode's last values; a tone
    // change takes it back.
    g.guitar->noteOff("C4");
    g.guitar->noteOff("E4");
    g.express(ExpressionMode::Filter, 1);
    g.play(300);
    EXPECT_NEAR(fx.toneFilter->frequency().value(), 2150, 0.5);
    g.express(ExpressionMode::Volume, 1);
    fx.setTone(60);
    g.play(300);
    EXPECT_NEAR(fx.toneFilter->frequency().value(), 6400, 0.5);
    EXPECT_NEAR(fx.toneFilter->Q().value(), 3.25, 1e-3);
}

// The level each mode gives a voice, and the 0.8 that stands in for a
// missing velocity.
TEST(GuitarExpression, EachModeSetsTheVoiceLevel) {
    struct Row {
        ExpressionMode mode;
        double velocity;
        double level;
    };
    for (const Row& row : {Row{ExpressionMode::Volume, 0.5, (0.15 + 0.55 * 0.6) * 0.5},
                           Row{ExpressionMode::Volume, 0, (0.15 + 0.55 * 0.6) * 0.8},
                           Row{ExpressionMode::Pitch, 0.5, 0.45 * 0.5}, Row{ExpressionMode::Filter, 0.5, 0.5 * 0.5},
                           Row{ExpressionMode::Harmonics, 0.5, 0.45 * 0.5},
                           Row{ExpressionMode::Vibrato, 0.5, 0.45 * 0.5}}) {
        GuitarRig g;
        g.express(row.mode, 0.6);
        g.guitar->noteOn("G3", row.velocity);
        g.play(300);
        EXPECT_NEAR(voiceOf(g, "G3").gain->gain().value(), row.level, 1e-4)
            << lido::expressionModeId(row.mode) << " velocity " << row.velocity;
    }
}

// The vibrato follows the wall clock: up to 30 cents each way at full
// expression, none at 0; the mode leaves the rate where it was on exit.
TEST(GuitarExpression, VibratoSwingsThirtyCentsAndModesKeepWhatTheyDoNotName) {
    for (double e : {0.0, 1.0}) {
        GuitarRig g;
        g.express(ExpressionMode::Vibrato, e);
        g.guitar->noteOn("A3");
        double low = 1e9, high = -1e9;
        for (int frame = 0; frame < 90; ++frame) {
            g.rig.lockStep->step();
            const double c = 1200 * std::log2(voiceOf(g, "A3").source->playbackRate().value());
            low = std::min(low, c);
            high = std::max(high, c);
        }
        if (e == 1) {
            EXPECT_GT(high, 25);
            EXPECT_LT(low, -25);
            EXPECT_LE(high, 30.01);
            EXPECT_GE(low, -30.01);
        } else {
            EXPECT_NEAR(high, 0, 1e-3);
            EXPECT_NEAR(low, 0, 1e-3);
        }
    }

    GuitarRig g;
    g.express(ExpressionMode::Pitch, 1);
    g.guitar->noteOn("A3");
    g.play(200);
    g.express(ExpressionMode::Harmonics, 1);
    g.play(200);
    g.express(ExpressionMode::Volume, 0);
    g.play(200);
    EXPECT_NEAR(voiceOf(g, "A3").source->playbackRate().value(), std::exp2(2.0 / 12), 1e-5);
    EXPECT_NEAR(voiceOf(g, "A3").body2->gain().value(), 8, 1e-3);
}

}  // namespace
