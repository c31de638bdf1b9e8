// The real executable as a controller for another program: a JACK server
// with the dummy driver, a client listening as a synth would, and the exact
// bytes it receives while a script plays, switches and quits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <QProcess>

#include "LidophoneProcess.h"
#include "output/JackRig.h"

namespace {

using lido::test::JackServer;
using lido::test::Messages;
using lido::test::MidiReader;

// Runs the script on a thread of its own while the test listens.
struct ScriptRun {
    explicit ScriptRun(const QString& name, const QStringList& script)
        : thread([this, name, script] { result = runLidophone(name, script, 60000); }) {}
    ~ScriptRun() { finish(); }
    LidophoneRun& finish() {
        if (thread.joinable()) thread.join();
        return result;
    }
    LidophoneRun result;
    std::thread thread;
};

// Tall enough for the whole left panel without scrolling it.
const QStringList kStart = {
    QStringLiteral("resize-window 1400 2200"),
    QStringLiteral("wait 300"),
    QStringLiteral("click start-btn"),
    QStringLiteral("wait 300"),
    QStringLiteral("click tutorial-skip"),
};

QStringList script(QStringList steps) { return kStart + steps; }

// Everything that arrived once the run is over, without the expression
// (CC 1): without a lid, the mouse moving to each click sets it.
Messages heardWithoutExpression(MidiReader& reader) {
    Messages heard = reader.waitFor(100000, 300);
    std::erase_if(heard, [](const std::string& m) { return m[0] == 'B' && m.compare(2, 4, " 01 ") == 0; });
    return heard;
}

TEST(MidiOutE2e, TheLidophonePortPlaysWhatThePlayerPlaysAndLeavesNothingOn) {
    JackServer server;
    ASSERT_TRUE(server.running()) << "jackd (dummy driver) did not start";
    MidiReader synth(server.name(), "synth");
    ASSERT_TRUE(synth.ok());
    ScriptRun run(QStringLiteral("midi-out-virtual"), script({
        QStringLiteral("select midi-out virtual"),
        QStringLiteral("wait 1500"),  // the synth connects meanwhile
        QStringLiteral("key-down q"),
        QStringLiteral("wait 200"),
        QStringLiteral("click local-sound"),  // LOCAL off: what is on ends
        QStringLiteral("wait 200"),
        QStringLiteral("key-up q"),
        QStringLiteral("key-down Space"),
        QStringLiteral("key-down w"),
        QStringLiteral("wait 300"),
        QStringLiteral("quit"),  // with W held and the sustain down
    }));
    ASSERT_TRUE(synth.listenTo("Lidophone:Lidophone", 20000)) << "no port named Lidophone appeared";
    const LidophoneRun& result = run.finish();
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("MIDI out: sending to Lidophone"))) << result.err.toStdString();
    EXPECT_EQ(heardWithoutExpression(synth), (Messages{
                                    "90 3C 66",                          // q: C4
                                    "80 3C 00", "B0 40 00", "B0 7B 00",  // LOCAL SOUND changed
                                    "B0 40 7F", "90 3E 66",              // Space, w: D4
                                    "80 3E 00", "B0 40 00", "B0 7B 00",  // quitting
                                }));
}

TEST(MidiOutE2e, SwitchingToAnotherProgramsInputEndsTheNotesOnTheFirst) {
    JackServer server;
    ASSERT_TRUE(server.running());
    MidiReader first(server.name(), "first"), second(server.name(), "second");
    ScriptRun run(QStringLiteral("midi-out-switch"), script({
        QStringLiteral("select midi-out jack:first:in"),
        QStringLiteral("wait 300"),
        QStringLiteral("select midi-out-channel 4"),
        QStringLiteral("key-down z"),
        QStringLiteral("wait 200"),
        QStringLiteral("select midi-out jack:second:in"),
        QStringLiteral("wait 200"),
        QStringLiteral("key-up z"),
        QStringLiteral("key-down x"),
        QStringLiteral("wait 200"),
        QStringLiteral("click stop-btn"),  // STOP ends it there
        QStringLiteral("wait 200"),
        QStringLiteral("key-up x"),
        QStringLiteral("click panic-btn"),
        QStringLiteral("wait 300"),
        QStringLiteral("quit"),
    }));
    const LidophoneRun& result = run.finish();
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The channel switch ends what may be on channel 1 first.
    EXPECT_EQ(heardWithoutExpression(first),
              (Messages{"B0 40 00", "B0 7B 00", "93 30 66", "83 30 00", "B3 40 00", "B3 7B 00"}));
    Messages atSecond = heardWithoutExpression(second);
    EXPECT_EQ(atSecond.size(), 4u + 32 + 2);
    ASSERT_GE(atSecond.size(), 4u);
    EXPECT_EQ(Messages(atSecond.begin(), atSecond.begin() + 4), (Messages{"93 32 66", "83 32 00", "B3 40 00", "B3 7B 00"}));
    // PANIC: sustain off and All Notes Off on every channel; quitting, once more on the channel.
    for (int channel = 0; channel < 16; ++channel) {
        char allOff[12];
        std::snprintf(allOff, sizeof allOff, "B%X 7B 00", channel);
        EXPECT_NE(std::find(atSecond.begin() + 4, atSecond.end(), allOff), atSecond.end()) << allOff;
    }
    EXPECT_EQ(atSecond.back(), "B3 7B 00");
    EXPECT_EQ(std::count_if(atSecond.begin(), atSecond.end(), [](const std::string& m) { return m[0] == '9'; }), 1);
}

#ifdef LIDO_BRIDGE_EXECUTABLE
// The lid moves a synth's filter: the bridge's angles come out of the
// port as controller 74, mapped as the expression (closed further: higher).
TEST(MidiOutE2e, TheLidThroughTheBridgeMovesTheChosenController) {
    JackServer server;
    ASSERT_TRUE(server.running());
    MidiReader synth(server.name(), "synth");
    QProcess bridge;
    bridge.start(QStringLiteral(LIDO_BRIDGE_EXECUTABLE), {QStringLiteral("--stdin")});
    ASSERT_TRUE(bridge.waitForStarted(5000));
    ScriptRun run(QStringLiteral("midi-out-lid"), {
        QStringLiteral("wait 300"),
        QStringLiteral("click start-btn"),
        QStringLiteral("wait 300"),
        QStringLiteral("select midi-out-control cc74"),
        QStringLiteral("select midi-out virtual"),
        QStringLiteral("wait 5000"),
        QStringLiteral("quit"),
    });
    ASSERT_TRUE(synth.listenTo("Lidophone:Lidophone", 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Fully open, closed to 50 degrees, upright; the last one stays.
    for (const char* angle : {"130\n", "50\n", "90\n"}) {
        bridge.write(angle);
        bridge.waitForBytesWritten(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    const LidophoneRun& result = run.finish();
    bridge.kill();
    bridge.waitForFinished(2000);
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("Sensor bridge connected"))) << result.err.toStdString();
    Messages filter = synth.waitFor(100000, 300);
    std::erase_if(filter, [](const std::string& m) { return m.rfind("B0 4A ", 0) != 0; });
    ASSERT_GE(filter.size(), 3u);
    EXPECT_EQ(Messages(filter.end() - 3, filter.end()), (Messages{"B0 4A 00", "B0 4A 7F", "B0 4A 40"}));
}
#endif

}  // namespace
