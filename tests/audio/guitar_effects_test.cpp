/*
 * Tests for the distortion curve builder and for GuitarEffects, the amp, cabinet, chorus and delay
 * chain. GuitarRig feeds a tone or plays guitar notes and advances audio with play(ms). Because
 * parameter changes glide, each check waits a few hundred milliseconds before reading AudioParam
 * values. The kAmpRows table and expectAmp hold the expected values for each amp model. The drive,
 * tone, chorus and delay tests check which parameters each setter writes and which it keeps. The
 * last test listens to the output to confirm that turning the delay off mutes its repeats while
 * the line keeps being fed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GuitarRig.h"
#include "audio/DistortionCurve.h"

namespace {

using lido::GuitarEffects;
using lido::makeDistortionCurve;
using lido::test::GuitarRig;

TEST(DistortionCurve, IdentityAtZeroAndBelowAndAlwaysEndingAtPlusMinusOne) {
    // At zero or negative amounts the curve is the identity line: entry i is i/1023 × 2 − 1,
    // running from −1 to 1 in 1024 steps.
    for (double amount : {0.0, -0.5}) {
        const std::vector<float> curve = makeDistortionCurve(amount);
        ASSERT_EQ(curve.size(), 1024u);
        for (size_t i = 0; i < curve.size(); ++i)
            ASSERT_EQ(curve[i], static_cast<float>(double(i) / 1023 * 2 - 1)) << amount << " " << i;
    }
    for (double amount : {0.35, 0.5, 0.95, 1.0}) {
        const std::vector<float> curve = makeDistortionCurve(amount);
        ASSERT_EQ(curve.size(), 1024u);
        EXPECT_FLOAT_EQ(curve.front(), -1) << amount;
        EXPECT_FLOAT_EQ(curve.back(), 1) << amount;
        EXPECT_TRUE(std::is_sorted(curve.begin(), curve.end())) << amount;
        // Odd, so a clean input gains no offset.
        for (size_t i = 0; i < 512; ++i) ASSERT_NEAR(curve[i], -curve[1023 - i], 1e-6) << amount << " " << i;
    }
    // Just below half input, a crunch already sits close to full output.
    EXPECT_NEAR(makeDistortionCurve(0.35)[767], 0.9845, 0.001);
    // More drive, steeper near silence.
    EXPECT_GT(makeDistortionCurve(1)[520], makeDistortionCurve(0.35)[520]);
}

// One amp model's expected preamp gain, curve amount, tone filter frequency and Q, post gain,
// cabinet high frequency and cabinet mid gain.
struct AmpRow {
    const char* model;
    double preGain, curveAmount, toneFrequency, toneQ, postGain, cabHighFrequency, cabMidGain;
};

// "clean" is index 4, the state a fresh chain starts in; "fuzz" is index 1.
constexpr AmpRow kAmpRows[] = {
    {"crunch", 4, 0.35, 4500, 1, 0.5, 4500, 4},    {"fuzz", 30, 0.95, 2000, 2.5, 0.15, 3000, 5},
    {"highgain", 18, 0.85, 3000, 2, 0.2, 3500, 8}, {"overdrive", 8, 0.6, 3500, 1.5, 0.35, 4000, 6},
    {"clean", 1, 0, 8000, 0.5, 0.8, 8000, 0},
};

void expectAmp(GuitarEffects& fx, const AmpRow& row) {
    SCOPED_TRACE(row.model);
    EXPECT_NEAR(fx.preGain->gain().value(), row.preGain, 1e-3 * row.preGain);
    // The curve is compared as a whole vector, so the shaper must hold exactly
    // makeDistortionCurve(curveAmount).
    EXPECT_EQ(fx.distortion->curve(), makeDistortionCurve(row.curveAmount));
    EXPECT_NEAR(fx.toneFilter->frequency().value(), row.toneFrequency, 0.5);
    EXPECT_NEAR(fx.toneFilter->Q().value(), row.toneQ, 1e-3);
    EXPECT_NEAR(fx.postGain->gain().value(), row.postGain, 1e-4);
    EXPECT_NEAR(fx.cabHigh->frequency().value(), row.cabHighFrequency, 0.5);
    EXPECT_NEAR(fx.cabMid->gain().value(), row.cabMidGain, 1e-3);
}

// A guitar's chain starts clean; each model then sets its whole row and
// nothing else: the cabinet's low cut and mid band, the chorus and the echo
// stay where they were.
TEST(GuitarEffects, AmpModelsSetTheirRowAndLeaveTheRestAlone) {
    GuitarRig g;
    GuitarEffects& fx = g.fx();
    g.feedTone();
    g.play(300);
    expectAmp(fx, kAmpRows[4]);
    EXPECT_EQ(fx.chorusGain->gain().value(), 0);
    EXPECT_EQ(fx.delayWet->gain().value(), 0);
    EXPECT_EQ(fx.delayFeedback->gain().value(), 0);
    EXPECT_EQ(fx.distortion->oversample(), wa::OverSampleType::X4);

    // A chorus and delay are set first, so the loop can show that amp changes leave them alone.
    fx.setChorus("deep");
    fx.setDelay("long");
    g.play(500);
    for (const AmpRow& row : kAmpRows) {
        fx.setAmp(row.model);
        g.play(300);
        expectAmp(fx, row);
        // The cabinet's low cut (80 Hz, Q 0.7) and the mid band's frequency and Q are not in any
        // row, and stay the same for every model.
        EXPECT_NEAR(fx.cabLow->frequency().value(), 80, 1e-3);
        EXPECT_NEAR(fx.cabLow->Q().value(), 0.7, 1e-6);
        EXPECT_NEAR(fx.cabMid->frequency().value(), 800, 1e-3);
        EXPECT_NEAR(fx.cabMid->Q().value(), 1, 1e-6);
        EXPECT_NEAR(fx.chorusGain->gain().value(), 0.5, 1e-4);
        EXPECT_NEAR(fx.delayWet->gain().value(), 0.3, 1e-4);
        EXPECT_NEAR(fx.delayNode->delayTime().value(), 0.45, 1e-4);
    }

    fx.setAmp("fuzz");
    g.play(300);
    // Wrong case, spaced names, an empty name and unknown models are all ignored, so the fuzz row
    // stays.
    for (const char* stranger : {"Fuzz", "high gain", "", "metal"}) fx.setAmp(stranger);
    g.play(300);
    expectAmp(fx, kAmpRows[1]);
}

// Drive writes the gains and the curve an amp model writes, and only those.
TEST(GuitarEffects, DriveAfterFuzzResetsTheGainStagesButKeepsTheFuzzTone) {
    GuitarRig g;
    GuitarEffects& fx = g.fx();
    g.feedTone();
    fx.setAmp("fuzz");
    g.play(300);

    struct DriveRow {
        double percent, preGain, curveAmount, postGain;
    };
    // The three rows fit preGain 1 + 29p, curve amount p and postGain 0.8 − 0.65p, with p =
    // percent/100. For example, 50 gives 15.5, 0.5 and 0.475; 0 matches clean and 100 matches the
    // fuzz gains.
    for (const DriveRow& row : {DriveRow{50, 15.5f, 0.5f, 0.475f}, DriveRow{100, 30, 1, 0.15f}, DriveRow{0, 1, 0, 0.8f}}) {
        fx.setDrive(row.percent);
        g.play(300);
        EXPECT_NEAR(fx.preGain->gain().value(), row.preGain, 1e-3 * row.preGain) << row.percent;
        EXPECT_EQ(fx.distortion->curve(), makeDistortionCurve(row.curveAmount)) << row.percent;
        EXPECT_NEAR(fx.postGain->gain().value(), row.postGain, 1e-4) << row.percent;
    }
    // Drive leaves fuzz's tone filter and cabinet values untouched.
    EXPECT_NEAR(fx.toneFilter->frequency().value(), 2000, 0.5);
    EXPECT_NEAR(fx.toneFilter->Q().value(), 2.5, 1e-3);
    EXPECT_NEAR(fx.cabHigh->frequency().value(), 3000, 0.5);
    EXPECT_NEAR(fx.cabMid->gain().value(), 5, 1e-3);

    // Tone moves the model's frequency and keeps its Q.
    for (auto [percent, hz] : {std::pair{60.0, 6400.0}, {0.0, 1000.0}, {100.0, 10000.0}}) {
        // The three points fit 1000 + 9000p Hz: 60% gives 6400 Hz.
        fx.setTone(percent);
        g.play(300);
        EXPECT_NEAR(fx.toneFilter->frequency().value(), hz, 0.5) << percent;
        EXPECT_NEAR(fx.toneFilter->Q().value(), 2.5, 1e-3);
    }
}

TEST(GuitarEffects, ChorusOffFadesAndKeepsTheLastRateAndDepth) {
    GuitarRig g;
    GuitarEffects& fx = g.fx();
    g.feedTone();
    g.play(100);
    // Before any chorus preset, the LFO runs at 1.5 Hz with a depth of 0.002 s.
    EXPECT_NEAR(fx.chorusLfo->frequency().value(), 1.5, 1e-6);
    EXPECT_NEAR(fx.chorusLfoGain->gain().value(), 0.002, 1e-7);

    struct ChorusRow {
        const char* preset;
        double gain, rate, depth;
    };
    // "off" zeroes the gain but keeps the last rate and depth. "warble", following an off, leaves
    // the gain at 0 and keeps rate 1 and depth 0.001.
    for (const ChorusRow& row : {ChorusRow{"deep", 0.5, 3, 0.004}, ChorusRow{"off", 0, 3, 0.004},
                                 ChorusRow{"subtle", 0.3, 1, 0.001}, ChorusRow{"off", 0, 1, 0.001},
                                 ChorusRow{"warble", 0, 1, 0.001}, ChorusRow{"subtle", 0.3, 1, 0.001}}) {
        const float before = fx.chorusGain->gain().value();
        fx.setChorus(row.preset);
        g.play(20);
        // Twenty milliseconds after "off", the gain is still above a fifth of its old value: a
        // glide, not a jump.
        if (row.gain == 0 && before > 0) {
            EXPECT_GT(fx.chorusGain->gain().value(), 0.2 * before) << row.preset << ": a fade, not a cut";
        }
        g.play(480);
        EXPECT_NEAR(fx.chorusGain->gain().value(), row.gain, 1e-4) << row.preset;
        EXPECT_NEAR(fx.chorusLfo->frequency().value(), row.rate, 1e-4) << row.preset;
        EXPECT_NEAR(fx.chorusLfoGain->gain().value(), row.depth, 1e-6) << row.preset;
    }
    // The delay time swings by the depth around 15 ms.
    float low = 1, high = 0;
    // The delay time is stepped one quantum at a time through the LFO swing. With subtle's depth
    // of 0.001 it should span 14 to 16 ms.
    for (int i = 0; i < 120; ++i) {
        g.rig.lockStep->step();
        low = std::min(low, fx.chorusDelay->delayTime().value());
        high = std::max(high, fx.chorusDelay->delayTime().value());
    }
    EXPECT_NEAR(low, 0.014, 1e-4);
    EXPECT_NEAR(high, 0.016, 1e-4);
}

TEST(GuitarEffects, DelayPresetsSetTimeWetAndFeedback) {
    GuitarRig g;
    GuitarEffects& fx = g.fx();
    g.feedTone();
    struct DelayRow {
        const char* preset;
        double time, wet, feedback;
    };
    // "slapback" leaves dotted's values unchanged. "off" keeps the time at 0.375 s but zeroes both
    // wet and feedback.
    for (const DelayRow& row : {DelayRow{"short", 0.2, 0.25, 0.25}, DelayRow{"long", 0.45, 0.3, 0.4},
                                DelayRow{"dotted", 0.375, 0.35, 0.45}, DelayRow{"slapback", 0.375, 0.35, 0.45},
                                DelayRow{"off", 0.375, 0, 0}}) {
        fx.setDelay(row.preset);
        g.play(500);
        EXPECT_NEAR(fx.delayNode->delayTime().value(), row.time, 1e-4) << row.preset;
        EXPECT_NEAR(fx.delayWet->gain().value(), row.wet, 1e-4) << row.preset;
        EXPECT_NEAR(fx.delayFeedback->gain().value(), row.feedback, 1e-4) << row.preset;
    }
}

// Echoes are heard after the note is damped; "off" silences them in the
// next quantum, and the line, still fed while off, has echoes of the notes
// played meanwhile ready for the next preset.
TEST(GuitarEffects, DelayOffSilencesRepeatsAtOnceAndTheLineKeepsListening) {
    GuitarRig g;
    GuitarEffects& fx = g.fx();
    // Volume mode at expression 1 plays the notes at full level.
    g.express(lido::ExpressionMode::Volume, 1);
    fx.setDelay("long");
    g.play(200);
    g.guitar->noteOn("A3");
    g.play(100);
    const double dry = g.level(50);
    g.guitar->noteOff("A3");
    g.play(200);
    EXPECT_LT(g.level(150), 1e-3 * dry) << "the damped note alone is silent";
    // The long preset repeats after 0.45 s, so the first echo fills the 450 to 500 ms window.
    g.play(200);  // 450 to 500 ms after the note began: the first repeat
    const double repeat = g.level(50);
    EXPECT_GT(repeat, 0.1 * dry);

    fx.setDelay("off");
    g.play(10);  // the compressor's 6 ms look-ahead
    g.play(100);
    // After the look-ahead, the repeat is below 1e-5 of its level within 100 ms and stays there
    // for a second.
    EXPECT_LT(g.level(100), 1e-5 * repeat);
    g.play(1000);
    EXPECT_LT(g.level(1000), 1e-5 * repeat);

    g.guitar->noteOn("E4");
    g.play(100);
    g.guitar->noteOff("E4");
    fx.setDelay("short");
    g.play(100);
    // Measured 150 to 200 ms after E4 began: the note is damped and the 0.2 s echo has not yet
    // arrived.
    EXPECT_LT(g.level(50), 1e-3 * dry);
    g.play(100);  // 250 to 300 ms after the note began
    // The short preset's 0.2 s echo of E4, which was played while the delay was off, fills the 250
    // to 300 ms window. This shows the line was still being fed.
    EXPECT_GT(g.level(50), 0.05 * dry);
}

}  // namespace
