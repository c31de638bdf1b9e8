// lidophone-bridge --midi-cc: the lid as a MIDI controller on a port of the
// bridge's own, heard by a JACK client as a DAW would hear it.
#include "bridge/BridgeProcess.h"
#include "output/JackRig.h"

#include <gtest/gtest.h>

namespace {

using lido::test::JackServer;
using lido::test::Messages;
using lido::test::MidiReader;

TEST(BridgeMidi, TheAngleGoesOutAsTheChosenControllerMappedAsTheExpression) {
    JackServer server;
    ASSERT_TRUE(server.running()) << "jackd (dummy driver) did not start";
    BridgeProcess bridge;
    ASSERT_TRUE(bridge.start({"--stdin", "--port", "0", "--midi-cc", "74", "--midi-channel", "3"}))
        << bridge.err.toStdString();
    ASSERT_TRUE(waitUntil([&] { return bridge.out.contains("MIDI controller 74 on channel 3"); }, 5000))
        << bridge.out.toStdString() << bridge.err.toStdString();
    MidiReader daw(server.name(), "daw");
    ASSERT_TRUE(daw.listenTo("Lidophone Lid:Lidophone Lid"));

    // 90° is the middle; 50° and below all the way up; 130° and above nothing.
    const struct {
        const char* angle;
        Messages sent;
    } steps[] = {
        {"90\n", {"B2 4A 40"}},
        {"50\n", {"B2 4A 7F"}},
        {"30\n", {}},  // still 127: nothing new
        {"110\n", {"B2 4A 20"}},
        {"150\n", {"B2 4A 00"}},
    };
    for (const auto& step : steps) {
        bridge.writeInput(step.angle);
        runEventsFor(50);
        EXPECT_EQ(daw.waitFor(step.sent.size(), 2000, 30), step.sent) << step.angle;
    }
}

TEST(BridgeMidi, WithoutAMidiServiceItSaysSoAndStillServesTheAngle) {
    qputenv("JACK_DEFAULT_SERVER", QByteArray("lido-absent-") + QByteArray::number(QCoreApplication::applicationPid()));
    BridgeProcess bridge;
    ASSERT_TRUE(bridge.start({"--stdin", "--port", "0", "--midi-cc", "1"})) << bridge.err.toStdString();
    EXPECT_TRUE(bridge.err.contains("no MIDI port yet")) << bridge.err.toStdString();
    AngleClient client;
    ASSERT_TRUE(client.open(bridge.port));
    bridge.writeInput("100\n");
    ASSERT_TRUE(client.waitForFrames(1));
    EXPECT_EQ(client.angle(0), 100.0);
}

}  // namespace
