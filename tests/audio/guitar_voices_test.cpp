#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GuitarRig.h"
#include "audio/Harmonium.h"

namespace {

using lido::ExpressionMode;
using lido::GuitarVoice;
using lido::test::AudioRig;
using lido::test::GuitarRig;

TEST(GuitarVoices, NoteOffDampsWithin30msAndFreesTheVoice) {
    GuitarRig g;
    g.express(ExpressionMode::Volume, 1);
    const size_t chain = g.liveNodes();
    g.guitar->noteOn("E3");
    g.play(300);
    const double ringing = g.level(20);
    ASSERT_GT(ringing, 1e-3);
    std::weak_ptr<wa::AudioBufferSourceNode> source = g.guitar->voices.find("E3")->source;

    g.guitar->noteOff("E3");
    EXPECT_TRUE(g.guitar->voices.empty());
    g.play(15);
    EXPECT_GT(g.level(5), 0.1 * ringing) << "a ramp, not a cut";
    // The ramp ends at 30 ms; the oversampled shaper and the compressor's
    // look-ahead delay the output by about 10 ms more.
    g.play(45);
    EXPECT_LT(g.level(10), 1e-3 * ringing);
    g.play(40);
    EXPECT_EQ(g.rig.scheduler.pendingTimers(), 0u);
    EXPECT_TRUE(source.expired());
    g.play(2500);
    EXPECT_EQ(g.liveNodes(), chain);

    g.guitar->noteOff("E3");  // no voice: ignored
    g.guitar->noteOff("B1");
    EXPECT_EQ(g.rig.scheduler.pendingTimers(), 0u);
}

// The old voice fades while the new one starts; the old one's end does not
// take the new voice from `voices`, which keeps answering `update` and its
// own note-off.
TEST(GuitarVoices, RetriggerLeavesExactlyOneVoice) {
    GuitarRig g;
    g.express(ExpressionMode::Volume, 0.5);
    const size_t chain = g.liveNodes();
    g.guitar->noteOn("A3");
    g.play(200);
    const wa::AudioBufferSourceNode* first = g.guitar->voices.find("A3")->source.get();
    g.guitar->noteOn("A3");
    ASSERT_EQ(g.guitar->voices.size(), 1u);
    EXPECT_NE(g.guitar->voices.find("A3")->source.get(), first);

    g.play(300);  // long after the old source has stopped
    ASSERT_EQ(g.guitar->voices.size(), 1u);
    GuitarVoice& voice = *g.guitar->voices.find("A3");
    EXPECT_NEAR(voice.gain->gain().value(), (0.15 + 0.55 * 0.5) * 0.8, 1e-4);
    g.express(ExpressionMode::Volume, 1);
    g.play(400);
    EXPECT_NEAR(voice.gain->gain().value(), 0.7 * 0.8, 1e-4);
    const double ringing = g.level(20);
    ASSERT_GT(ringing, 1e-3);

    g.guitar->noteOff("A3");
    EXPECT_TRUE(g.guitar->voices.empty());
    g.play(100);
    EXPECT_LT(g.level(40), 1e-3 * ringing);
    g.play(2500);
    EXPECT_EQ(g.liveNodes(), chain);
}

// Dispose damps the voices and takes the whole chain out at once, echoes
// included; another instrument on the engine plays on, and every node the
// guitar made is freed.
TEST(GuitarVoices, DisposeCutsTheGuitarAndNothingElse) {
    GuitarRig g;
    g.express(ExpressionMode::Volume, 1);
    lido::Harmonium harmonium(g.rig.engine, g.rig.scheduler);
    harmonium.noteOn("C2", 0.3);
    g.play(300);
    const double organ = g.level(200);
    ASSERT_GT(organ, 1e-3);

    std::weak_ptr<wa::OscillatorNode> lfo = g.fx().chorusLfo;
    g.fx().setDelay("long");
    g.fx().setChorus("deep");
    for (const char* note : {"E3", "G#3", "B3"}) g.guitar->noteOn(note);
    g.play(300);
    EXPECT_GT(g.level(50), 2 * organ);

    g.guitar->dispose();
    EXPECT_TRUE(g.guitar->voices.empty());
    EXPECT_EQ(g.guitar->effects, nullptr);
    g.play(10);  // the compressor's look-ahead
    g.play(40);
    EXPECT_NEAR(g.level(40), organ, 0.1 * organ);
    g.play(1000);  // where the echoes would have been
    EXPECT_NEAR(g.level(1000), organ, 0.1 * organ);
    EXPECT_TRUE(lfo.expired());

    g.guitar->dispose();  // twice: nothing more to do
    g.guitar->noteOn("E3");  // no chain now: straight to the master gain
    g.play(100);
    EXPECT_GT(g.level(50), 2 * organ);
    g.guitar->noteOff("E3");
    g.play(4000);
    EXPECT_EQ(g.liveNodes(), g.engineNodes + 10) << "the harmonium's voice alone";
    harmonium.dispose();
}

// A guitar made before the engine has a context has no chain: its voices
// go straight to the master gain and the filter mode moves only their level.
TEST(GuitarVoices, WithoutAChainVoicesReachTheMasterGain) {
    AudioRig rig;
    lido::Guitar guitar(rig.engine, rig.scheduler);
    EXPECT_EQ(guitar.effects, nullptr);
    guitar.noteOn("A3");  // before the engine starts: nothing to play on
    EXPECT_TRUE(guitar.voices.empty());

    rig.start();
    rig.engine.setReverb(0);
    rig.engine.expressionMode = ExpressionMode::Filter;
    rig.engine.setExpression(1);
    guitar.noteOn("A3", 0.5);
    rig.play(50);
    guitar.update();
    rig.play(250);
    EXPECT_NEAR(guitar.voices.find("A3")->gain->gain().value(), 0.25, 1e-4);
    const float* x = rig.output() + rig.now() - 4800;
    EXPECT_GT(lido::test::rms(x, 4800), 1e-3);
    guitar.dispose();
    EXPECT_TRUE(guitar.voices.empty());
}

}  // namespace
