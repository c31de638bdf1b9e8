#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GuitarRig.h"
#include "audio/NoteFrequency.h"
#include "audio/PluckedString.h"

namespace {

using lido::ExpressionMode;
using lido::PluckedString;
using lido::test::AudioRig;
using lido::test::GuitarRig;

constexpr size_t kWindow = 16384;  // about a third of a second

// The loop delays by P samples and its two-point mean looks one sample
// ahead with weight 1 - p, so the string sounds at sr / (P - (1 - p)): a few
// cents sharp of sr / P, more for high notes and dull settings.
double stringPitch(double hz, double brightness) {
    const double p = static_cast<double>(PluckedString::period(AudioRig::kSampleRate, hz));
    return AudioRig::kSampleRate / (p - (1 - PluckedString::olderWeight(brightness)));
}

TEST(GuitarString, SoundsAtTheLoopPeriodsPitch) {
    struct Row {
        const char* note;
        double brightness;
        double maxCentsFromNote;  // how far the rounded period takes it from the note
    };
    for (const Row& row : {Row{"E2", 0.5, 3}, Row{"A3", 0.5, 5}, Row{"A4", 0.5, 12}, Row{"A4", 0, 12},
                           Row{"A4", 1, 12}, Row{"E5", 0.5, 12}, Row{"C7", 0.5, 40}}) {
        GuitarRig g;
        g.express(ExpressionMode::Volume, 0.8);  // playback rate stays 1
        g.rig.engine.brightness = row.brightness;
        g.guitar->noteOn(row.note);
        g.play(600);
        const double f = lido::noteToFrequency(row.note);
        const double measured = lido::test::pitchNear(g.last(kWindow), kWindow, f, 150);
        EXPECT_NEAR(lido::test::cents(measured, stringPitch(f, row.brightness)), 0, 0.3)
            << row.note << " brightness " << row.brightness;
        EXPECT_LT(std::abs(lido::test::cents(measured, f)), row.maxCentsFromNote) << row.note;
    }
}

// The level falls all through the note; at three seconds the buffer has
// played out, the voice leaves and the output is silent, and a late note-off
// has nothing to do.
TEST(GuitarString, DecaysAndPlaysOutWithinThreeSeconds) {
    for (const char* note : {"A2", "A4", "E5"}) {
        GuitarRig g;
        g.express(ExpressionMode::Volume, 0.8);
        const size_t nodes = g.liveNodes();
        g.guitar->noteOn(note);
        EXPECT_EQ(g.liveNodes(), nodes + 4);
        double previous = 1e9, first = 0;
        for (int window = 0; window < 7; ++window) {
            g.play(400);
            const double level = g.level(400);
            EXPECT_LT(level, previous) << note << " window " << window;
            if (window == 0) first = level;
            previous = level;
        }
        ASSERT_EQ(g.guitar->voices.size(), 1u) << note << " still sounds at 2.8 s";
        EXPECT_GT(previous, 1e-4) << note;
        if (std::string(note) != "A2") {
            EXPECT_LT(previous, 0.2 * first) << note;
        }

        g.play(250);
        EXPECT_TRUE(g.guitar->voices.empty()) << note;
        g.play(100);
        EXPECT_LT(g.level(50), 1e-4 * first) << note;
        g.guitar->noteOff(note);
        EXPECT_EQ(g.rig.scheduler.pendingTimers(), 0u);
        g.play(2500);  // the two body filters' tails, one after the other
        EXPECT_EQ(g.liveNodes(), nodes) << note;
    }
}

// Brightness is read at note-on: a bright pluck has far more high partials
// at first and keeps more of them later; the same noise seed makes the
// same string, sample for sample.
TEST(GuitarString, BrightnessShapesTheNoteAndTheSeedRepeatsIt) {
    // Level of the first difference against the level: a rising measure of
    // high-frequency content.
    auto edge = [](const float* x, size_t n) {
        std::vector<float> d(n - 1);
        for (size_t i = 0; i + 1 < n; ++i) d[i] = x[i + 1] - x[i];
        return lido::test::rms(d.data(), d.size()) / lido::test::rms(x, n);
    };
    struct Take {
        double early, late;
        std::vector<float> samples;
    };
    auto pluck = [&](double brightness, uint64_t seed) {
        GuitarRig g;
        g.express(ExpressionMode::Volume, 0.8);
        g.rig.engine.setBrightness(brightness * 100);
        g.guitar->noise.reseed(seed);
        const size_t from = g.rig.now();
        g.guitar->noteOn("A3");
        g.play(250);
        Take take;
        take.early = edge(g.last(12000), 12000);
        g.play(1250);
        take.late = edge(g.last(12000), 12000);
        take.samples.assign(g.rig.output() + from, g.rig.output() + g.rig.now());
        return take;
    };
    const Take dull = pluck(0, 3), bright = pluck(1, 3);
    EXPECT_GT(bright.early, 2 * dull.early);
    EXPECT_GT(bright.late, 1.2 * dull.late);

    EXPECT_EQ(pluck(1, 3).samples, bright.samples);
    EXPECT_NE(pluck(1, 4).samples, bright.samples);
}

// Velocity scales the string itself and the note-on level.
TEST(GuitarString, VelocityScalesTheLevel) {
    double levels[2];
    for (int i = 0; i < 2; ++i) {
        GuitarRig g;
        g.guitar->noise.reseed(9);
        g.guitar->noteOn("D3", i == 0 ? 0.8 : 0.4);
        EXPECT_DOUBLE_EQ(g.guitar->voices.find("D3")->velocity, i == 0 ? 0.8 : 0.4);
        g.rig.offline->renderFrames(AudioRig::frames(100));  // no display frame: the note-on level holds
        levels[i] = lido::test::rms(g.rig.output() + g.rig.offline->currentFrame() - 2400, 2400);
    }
    EXPECT_NEAR(levels[1] / levels[0], 0.25, 0.01);
}

}  // namespace
