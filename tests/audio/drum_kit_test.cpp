#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "InstrumentRig.h"
#include "audio/DrumKit.h"

namespace {

using lido::DrumKit;
using lido::ExpressionMode;
using lido::test::AudioRig;
using DrumRig = lido::test::InstrumentRig<DrumKit>;

constexpr float kRate = AudioRig::kSampleRate;

// The output from a hit on a fresh kit (default noise seed), ms long.
std::vector<float> renderHit(const char* note, ExpressionMode mode, double e, double ms, double velocity = 0.8) {
    DrumRig d({.seconds = 1 + ms / 1000});
    d.express(mode, e);
    const size_t start = d.audioFrame();
    d.instrument.noteOn(note, velocity);
    d.rig.play(ms);
    return std::vector<float>(d.since(start), d.since(start) + AudioRig::frames(ms));
}

double amplitudeAt(const std::vector<float>& x, double hz, size_t from = 0, size_t n = 0) {
    if (n == 0) n = x.size() - from;
    return lido::test::amplitudeAt(x.data() + from, n, kRate, hz);
}

double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double largest = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max<double>(largest, std::abs(a[i] - b[i]));
    return largest;
}

// Seconds from the start of x to its last sample above the threshold.
double soundingFor(const std::vector<float>& x, float threshold = 1e-5f) {
    size_t last = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs(x[i]) > threshold) last = i;
    return double(last) / kRate;
}

// A sharp plays its natural's drum, and everything outside C3 to C5 the
// kick: the same sound, sample for sample.
TEST(DrumKit, SharpsPlayTheirNaturalAndUnmappedNotesTheKick) {
    const std::pair<const char*, const char*> sameSound[] = {
        {"C#3", "C3"}, {"D#3", "D3"}, {"F#3", "F3"}, {"G#3", "G3"}, {"A#3", "A3"}, {"C#4", "C4"},
        {"D#4", "D4"}, {"F#4", "F4"}, {"G#4", "G4"}, {"A#4", "A4"}, {"C4", "C3"},  {"C5", "C3"},
        {"C#5", "C3"}, {"D4", "D3"},  {"E4", "E3"},  {"B2", "C3"},  {"D5", "C3"},  {"A#5", "C3"},
        {"G9", "C3"},  {"C-1", "C3"}, {"H2", "C3"},  {"", "C3"},
    };
    for (const auto& [note, natural] : sameSound)
        EXPECT_EQ(renderHit(note, ExpressionMode::Pitch, 0.5, 300), renderHit(natural, ExpressionMode::Pitch, 0.5, 300))
            << note << " should sound as " << natural;

    // The eleven drums sound different from one another.
    const char* drums[] = {"C3", "D3", "E3", "F3", "G3", "A3", "B3", "F4", "G4", "A4", "B4"};
    std::vector<std::vector<float>> sounds;
    for (const char* note : drums) sounds.push_back(renderHit(note, ExpressionMode::Pitch, 0.5, 300));
    for (size_t i = 0; i < sounds.size(); ++i)
        for (size_t j = i + 1; j < sounds.size(); ++j) EXPECT_NE(sounds[i], sounds[j]) << drums[i] << " " << drums[j];

    // One drum per note: an unmapped note builds one kick (oscillator and gain).
    DrumRig d;
    d.instrument.noteOn("F#6");
    EXPECT_EQ(d.liveNodes(), d.baseline + 2);
}

// The toms glide down to their base pitch in 50 ms, and the expression
// bends the whole kit two semitones either way.
TEST(DrumKit, PitchModeBendsTheToms) {
    for (double e : {0.0, 0.5, 1.0}) {
        const std::vector<float> tom = renderHit("G3", ExpressionMode::Pitch, e, 300);
        const double measured =
            lido::test::peakFrequencyNear(tom.data() + AudioRig::frames(60), AudioRig::frames(200), kRate, 180, 350);
        EXPECT_NEAR(lido::test::cents(measured, 180), (e - 0.5) * 400, 1) << "expression " << e;
    }
}

// Decays stretch from half to two and a half times their base; the crash
// may run past the 2 s cap the others keep.
TEST(DrumKit, HarmonicsModeStretchesTheDecays) {
    struct Case {
        const char* note;
        double e, seconds;
    };
    for (const Case c : {Case{"C3", 0, 0.2}, Case{"C3", 1, 1.0}, Case{"A4", 0, 0.75}, Case{"A4", 1, 3.75}}) {
        const std::vector<float> hit = renderHit(c.note, ExpressionMode::Harmonics, c.e, c.seconds * 1000 + 300);
        const double length = soundingFor(hit);
        EXPECT_GT(length, c.seconds - 0.005) << c.note << " at " << c.e;
        EXPECT_LT(length, c.seconds + 0.015) << c.note << " at " << c.e;
    }
}

// In `filter` mode the snare's noise becomes a band-pass swept by the
// expression while its body still sounds as in any other mode; the kick,
// unfiltered elsewhere, gets the band-pass too.
TEST(DrumKit, FilterModeBandPassesTheNoiseButNotTheSnareBody) {
    const size_t early = AudioRig::frames(80);
    const std::vector<float> plain = renderHit("D3", ExpressionMode::Pitch, 0.5, 200, 0.3);
    const std::vector<float> filtered = renderHit("D3", ExpressionMode::Filter, 1, 200, 0.3);
    const double body = amplitudeAt(plain, 200, 0, early);
    ASSERT_GT(body, 1e-3);
    EXPECT_NEAR(amplitudeAt(filtered, 200, 0, early), body, 0.02 * body);
    // The noise moves from everything above 2 kHz to a band around 8 kHz.
    EXPECT_LT(amplitudeAt(filtered, 3000, 0, early), 0.2 * amplitudeAt(plain, 3000, 0, early));
    EXPECT_GT(amplitudeAt(filtered, 8000, 0, early), 0.5 * amplitudeAt(plain, 8000, 0, early));

    const std::vector<float> kick = renderHit("C3", ExpressionMode::Pitch, 0.5, 200);
    const std::vector<float> bandKick = renderHit("C3", ExpressionMode::Filter, 1, 200);
    EXPECT_LT(lido::test::rms(bandKick.data(), bandKick.size()), 0.05 * lido::test::rms(kick.data(), kick.size()));
}

// The vibrato is read once, at the hit, from the wall clock: a whole hit at
// one pitch, the next hit at another.
TEST(DrumKit, VibratoDetuneIsFixedPerHitAndDiffersBetweenHits) {
    DrumRig d({.seconds = 3});
    d.express(ExpressionMode::Vibrato, 1);
    // sin(16 T) = 1 for the first hit and -1 for the second: +30 and -30 cents.
    const double quarter = std::numbers::pi / 2 / 16;
    for (double sign : {1.0, -1.0}) {
        d.rig.scheduler.setWallClockMs((sign > 0 ? quarter : 3 * quarter) * 1000);
        const size_t start = d.audioFrame();
        d.instrument.noteOn("G3");
        d.rig.play(600);
        for (double from : {60.0, 250.0}) {
            const double hz = lido::test::peakFrequencyNear(d.since(start + AudioRig::frames(from)),
                                                            AudioRig::frames(150), kRate, 180, 100);
            EXPECT_NEAR(lido::test::cents(hz, 180), 30 * sign, 1) << "from " << from << " ms";
        }
    }
}

// Every hit draws fresh noise from the kit's generator; the same seed gives
// the same hits.
TEST(DrumKit, EachHitHasFreshNoiseFromASeededGenerator) {
    auto twoHits = [](const char* note, uint64_t seed) {
        DrumRig d({.seconds = 3}, seed);
        d.express(ExpressionMode::Pitch, 0.5);
        std::vector<std::vector<float>> hits;
        for (int i = 0; i < 2; ++i) {
            const size_t start = d.audioFrame();
            d.instrument.noteOn(note);
            d.rig.play(1000);  // the hit and the compressor's release are over
            hits.emplace_back(d.since(start), d.since(start) + AudioRig::frames(200));
        }
        return hits;
    };
    const auto snares = twoHits("D3", 1);
    EXPECT_GT(largestDifference(snares[0], snares[1]), 0.01);
    EXPECT_EQ(twoHits("D3", 1), snares);
    EXPECT_GT(largestDifference(twoHits("D3", 2)[0], snares[0]), 0.01);
    // No noise in a kick: the same hit twice, but for the faint remains of
    // the first in the master chain.
    const auto kicks = twoHits("C3", 1);
    EXPECT_LT(largestDifference(kicks[0], kicks[1]), 1e-6);
}

// A hit stops by itself: note-off, dispose and dropping the kit (an
// instrument switch) leave a crash to ring to its end.
TEST(DrumKit, NothingShortensASoundingCrash) {
    const std::vector<float> undisturbed = renderHit("A4", ExpressionMode::Harmonics, 1, 4000);

    DrumRig d({.seconds = 5});
    d.express(ExpressionMode::Harmonics, 1);
    auto kit = std::make_unique<DrumKit>(d.rig.engine, d.rig.scheduler);
    const size_t start = d.audioFrame();
    kit->noteOn("A4");
    d.rig.play(100);
    kit->noteOff("A4");
    kit->dispose();
    kit.reset();
    d.rig.play(3900);
    EXPECT_EQ(std::vector<float>(d.since(start), d.since(start) + AudioRig::frames(4000)), undisturbed);
}

// Every drum in every mode at both ends of the expression sounds, stays
// finite and lets go of its nodes once it has stopped.
TEST(DrumKit, EveryDrumInEveryModeSoundsAndCleansUp) {
    const char* drums[] = {"C3", "D3", "E3", "F3", "G3", "A3", "B3", "F4", "G4", "A4", "B4"};
    DrumRig d({.seconds = 6 * 2 * 5.6 + 1});
    for (ExpressionMode mode : {ExpressionMode::Volume, ExpressionMode::Pitch, ExpressionMode::Filter,
                                ExpressionMode::Harmonics, ExpressionMode::Vibrato, ExpressionMode::Chaos}) {
        for (double e : {0.0, 1.0}) {
            d.express(mode, e);
            const size_t start = d.audioFrame();
            for (const char* note : drums) {
                d.instrument.noteOn(note);
                d.rig.play(50);
                EXPECT_GT(d.level(40), 1e-4) << note << " " << lido::expressionModeId(mode) << " " << e;
            }
            d.rig.play(5000);  // the longest crash, then its filter's tail
            EXPECT_TRUE(d.allFinite(start)) << lido::expressionModeId(mode) << " " << e;
            EXPECT_EQ(d.liveNodes(), d.baseline) << lido::expressionModeId(mode) << " " << e;
        }
    }
}

}  // namespace
