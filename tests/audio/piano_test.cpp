#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "InstrumentRig.h"
#include "audio/Piano.h"

namespace {

using lido::ExpressionMode;
using lido::Piano;
using lido::PianoVoice;
using lido::test::AudioRig;
using PianoRig = lido::test::InstrumentRig<Piano>;

PianoVoice& voiceOf(PianoRig& p, const char* note) {
    PianoVoice* v = p.instrument.voices.find(note);
    EXPECT_NE(v, nullptr) << note;
    return *v;
}

// Every partial is a whole multiple of the note, so the fundamental shows
// the bend alone.
TEST(Piano, PitchModeBendsTwoSemitonesEachWay) {
    for (double e : {0.0, 0.5, 1.0}) {
        PianoRig p;
        p.express(ExpressionMode::Pitch, e);
        p.instrument.noteOn("A4");
        p.rig.play(700);
        const double bend = (e - 0.5) * 400;
        for (const auto& partial : voiceOf(p, "A4").oscs) EXPECT_NEAR(partial.osc->detune().value(), bend, 0.01);
        EXPECT_NEAR(lido::test::cents(p.pitchNear(440, 300), 440), bend, 1) << "expression " << e;
    }
}

// At 0 the overtones close and the fundamental alone sounds; at 1 every
// partial is back at its strike level, in the table's proportions.
TEST(Piano, HarmonicsOpenTheOvertonesWithTheExpression) {
    const double f = 220;
    for (double e : {0.0, 1.0}) {
        PianoRig p;
        p.express(ExpressionMode::Harmonics, e);
        p.instrument.noteOn("A3", 1.0);
        p.rig.play(800);
        const double fundamental = p.amplitude(f, 300);
        ASSERT_GT(fundamental, 1e-3);
        PianoVoice& voice = voiceOf(p, "A3");
        EXPECT_NEAR(voice.oscs[0].gain->gain().value(), 0.4, 1e-4);
        const float freqs[6] = {220, 440, 660, 880, 1100, 1320};
        float response[6], phase[6];
        voice.filter->getFrequencyResponse(freqs, response, phase, 6);
        for (size_t i = 1; i < 6; ++i) {
            const double ratio = p.amplitude(f * double(i + 1), 300) / fundamental;
            if (e == 0) {
                EXPECT_LT(ratio, 1e-3) << "partial " << i + 1;
            } else {
                const double expected = voice.oscs[i].baseAmp * response[i] / response[0];
                EXPECT_NEAR(ratio, expected, 0.05 * expected) << "partial " << i + 1;
            }
        }
    }
}

// The envelope's floor is absolute: a soft and a hard note both settle at
// 0.03 and keep sounding there.
TEST(Piano, LongHoldSettlesAtTheFloorWhateverTheVelocity) {
    for (double velocity : {0.3, 1.0}) {
        PianoRig p({.seconds = 32});
        p.express(ExpressionMode::Volume, 0);
        p.instrument.noteOn("C4", velocity);
        p.rig.play(28000);
        const double before = p.level(500);
        p.rig.play(2000);
        EXPECT_NEAR(voiceOf(p, "C4").gain->gain().value(), 0.03, 2e-4) << velocity;
        EXPECT_GT(p.level(500), 1e-3) << velocity;
        EXPECT_NEAR(p.level(500), before, 0.01 * before) << velocity;
    }
}

// The sustain's time constant and the filter are set by the expression at
// the strike. Without display frames nothing else moves them.
TEST(Piano, StrikeExpressionSetsSustainAndFilter) {
    struct Case {
        double e, timeConstant, filterHz;
    };
    for (const Case c : {Case{0, 2, 4000}, Case{1, 5, 12000}}) {
        PianoRig p({.displayFrames = false});
        p.express(ExpressionMode::Pitch, c.e);
        p.instrument.noteOn("E4", 0.6);
        PianoVoice& voice = voiceOf(p, "E4");
        EXPECT_EQ(voice.filter->frequency().value(), float(c.filterHz));
        p.rig.play(500);
        const double atHalfSecond = voice.gain->gain().value() - 0.03;
        p.rig.play(c.timeConstant * 1000);
        const double oneConstantLater = voice.gain->gain().value() - 0.03;
        EXPECT_NEAR(oneConstantLater / atHalfSecond, std::exp(-1), 0.01) << "expression " << c.e;
    }
}

// The release time constant is 0.1 + 0.4 × e with e read at note-off.
TEST(Piano, ReleaseFollowsTheExpressionAtNoteOff) {
    struct Case {
        double atStrike, atRelease;
    };
    for (const Case c : {Case{0, 1}, Case{1, 0}}) {
        PianoRig p;
        p.express(ExpressionMode::Volume, c.atStrike);
        p.instrument.noteOn("A4");
        p.rig.play(1500);
        p.express(ExpressionMode::Volume, c.atRelease);
        p.rig.play(500);  // the filter has followed
        const size_t off = p.audioFrame();
        p.instrument.noteOff("A4");
        EXPECT_TRUE(p.instrument.voices.empty());
        const double release = 0.1 + 0.4 * c.atRelease;
        p.rig.play(400);

        // Ten periods of A4, a quarter of a second apart.
        const size_t window = 1091, apart = AudioRig::frames(250);
        const double first = lido::test::rms(p.since(off), window);
        const double later = lido::test::rms(p.since(off + apart), window);
        ASSERT_GT(first, 1e-3);
        const double expected = std::exp(-0.25 / release);
        EXPECT_NEAR(later / first, expected, 0.04 * expected) << "released at expression " << c.atRelease;

        // The timer after r + 0.5 s stops the voice; the filter's tail follows.
        p.rig.play(release * 1000 + 100 + 1100);
        EXPECT_EQ(p.liveNodes(), p.baseline);
        EXPECT_EQ(p.rig.scheduler.pendingTimers(), 0u);
    }
}

TEST(Piano, RetriggerStartsANewVoiceBesideTheReleasingOne) {
    PianoRig p;
    p.express(ExpressionMode::Volume, 0.5);
    p.instrument.noteOn("G4");
    p.rig.play(500);
    const double first = voiceOf(p, "G4").startTime;
    p.instrument.noteOn("G4");
    ASSERT_EQ(p.instrument.voices.size(), 1u);
    EXPECT_GT(voiceOf(p, "G4").startTime, first);
    EXPECT_EQ(p.liveNodes(), p.baseline + 28);  // both voices sound

    p.rig.play(100);
    EXPECT_GT(p.level(20), 1e-3);
    p.rig.play(2000);  // the old voice's timer and filter tail have passed
    EXPECT_EQ(p.liveNodes(), p.baseline + 14);
    EXPECT_EQ(p.instrument.voices.size(), 1u);
    EXPECT_GT(p.level(50), 1e-3);

    p.instrument.noteOff("G4");
    p.instrument.noteOff("G4");  // no voice any more: ignored
    EXPECT_EQ(p.rig.scheduler.pendingTimers(), 1u);
}

// Dispose releases this piano's voices, which fade out rather than stop, and
// leaves another piano on the same engine (the looper's) sounding.
TEST(Piano, DisposeReleasesItsVoicesWhichRunOn) {
    PianoRig p;
    Piano looperPiano(p.rig.engine, p.rig.scheduler);
    p.express(ExpressionMode::Volume, 1);  // release time constant 0.5 s
    p.instrument.dispose();                // nothing sounding: nothing happens
    EXPECT_EQ(p.rig.scheduler.pendingTimers(), 0u);

    looperPiano.noteOn("C3");
    for (const char* note : {"C4", "E4", "G4"}) p.instrument.noteOn(note);
    p.rig.play(1000);
    const size_t held = p.liveNodes();
    EXPECT_EQ(held, p.baseline + 4 * 14);

    const size_t off = p.audioFrame();
    p.instrument.dispose();
    EXPECT_TRUE(p.instrument.voices.empty());
    EXPECT_EQ(looperPiano.voices.size(), 1u);
    p.rig.play(400);
    // Still fading a quarter of a second later: the release runs on.
    const double atDispose = lido::test::rms(p.since(off), 2048);
    const double quarterLater = lido::test::rms(p.since(off + AudioRig::frames(250)), 2048);
    EXPECT_GT(quarterLater, 0.4 * atDispose);
    EXPECT_LT(quarterLater, 0.8 * atDispose);

    p.rig.play(2500);
    EXPECT_EQ(p.liveNodes(), p.baseline + 14);  // the looper's note alone
    EXPECT_NEAR(p.pitchNear(130.81, 300, 100), 130.81, 0.2);
}

// A voice held through `filter` keeps its band-pass and Q 5 in `volume`,
// which now sweeps its frequency from 4000 to 12000 Hz.
TEST(Piano, VolumeModeSweepsTheFilterThatFilterModeLeft) {
    PianoRig p;
    p.express(ExpressionMode::Filter, 0.5);
    p.instrument.noteOn("C5");
    p.rig.play(300);
    PianoVoice& voice = voiceOf(p, "C5");
    EXPECT_EQ(voice.filter->type(), wa::BiquadType::Bandpass);
    EXPECT_NEAR(voice.filter->frequency().value(), 4100, 1);
    for (double e : {0.0, 1.0}) {
        p.express(ExpressionMode::Volume, e);
        p.rig.play(500);
        EXPECT_EQ(voice.filter->type(), wa::BiquadType::Bandpass);
        EXPECT_NEAR(voice.filter->Q().value(), 5, 1e-3);
        EXPECT_NEAR(voice.filter->frequency().value(), 4000 + 8000 * e, 1);
    }
}

// Chaos swings tuning, filter and partials every frame within its floors;
// every mode at both ends keeps a held note audible and finite.
TEST(Piano, EveryModeKeepsTheVoiceAudibleAndFinite) {
    PianoRig p({.seconds = 12});
    p.instrument.noteOn("D3", 1.0);
    for (ExpressionMode mode : {ExpressionMode::Volume, ExpressionMode::Pitch, ExpressionMode::Filter,
                                ExpressionMode::Harmonics, ExpressionMode::Vibrato, ExpressionMode::Chaos}) {
        for (double e : {0.0, 1.0}) {
            p.express(mode, e);
            const size_t from = p.rig.now();
            double lowFilter = 1e9, lowGain = 1e9, lowDetune = 1e9, highDetune = -1e9;
            for (int frame = 0; frame < 30; ++frame) {
                p.rig.lockStep->step();
                PianoVoice& voice = voiceOf(p, "D3");
                lowFilter = std::min<double>(lowFilter, voice.filter->frequency().value());
                for (const auto& partial : voice.oscs)
                    lowGain = std::min<double>(lowGain, partial.gain->gain().value());
                lowDetune = std::min<double>(lowDetune, voice.oscs[0].osc->detune().value());
                highDetune = std::max<double>(highDetune, voice.oscs[0].osc->detune().value());
            }
            const char* id = lido::expressionModeId(mode);
            EXPECT_TRUE(p.allFinite(from)) << id << " " << e;
            // A band-pass at 8 kHz leaves a D3 quiet, never silent.
            EXPECT_GT(p.level(100), 1e-5) << id << " " << e;
            if (mode == ExpressionMode::Chaos) {
                EXPECT_GE(lowFilter, 200) << e;
                EXPECT_GE(lowGain, 0) << e;
                if (e == 1) {
                    EXPECT_GT(highDetune - lowDetune, 10);  // it moves
                }
            }
        }
    }
}

}  // namespace
