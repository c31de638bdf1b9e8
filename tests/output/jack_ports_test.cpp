// MIDI out through a JACK server of the test's own (dummy driver): the bytes
// that reach a listening client's input, the destinations offered, and what
// happens when a destination or the server goes and comes back.
#include <gtest/gtest.h>

#include <cstdio>

#include "JackRig.h"
#include "output/JackMidiPort.h"
#include "output/MidiOut.h"
#include "output/SystemMidiOutPorts.h"
#include "time/VirtualScheduler.h"

namespace lido::test {
namespace {

void sendTo(MidiOutPorts& ports, std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> b(bytes);
    ports.send(b.data(), b.size());
}

TEST(JackMidiOut, TheVirtualPortCarriesExactBytesToAListener) {
    JackServer server;
    ASSERT_TRUE(server.running()) << "jackd (dummy driver) did not start";
    SystemMidiOutPorts ports;
    std::string error;
    ASSERT_TRUE(ports.open(MidiOutPorts::kVirtual, error)) << error;
    EXPECT_EQ(ports.jackPortName(), "Lidophone:Lidophone");

    MidiReader synth(server.name());
    ASSERT_TRUE(synth.ok());
    ASSERT_TRUE(synth.listenTo("Lidophone:Lidophone"));

    VirtualScheduler clock;
    MidiOut out(clock);
    out.setChannel(5);
    out.connect([&](const uint8_t* bytes, size_t size) { ports.send(bytes, size); });
    out.noteOn(60, 0.8);
    out.setExpression(0.25);
    out.setFine(true);
    out.setSustain(true);
    out.noteOff(60);
    out.setControl(ExpressionControl::Pressure);
    EXPECT_EQ(synth.waitFor(7),
              (Messages{"94 3C 66", "B4 01 20", "B4 01 20", "B4 21 00", "B4 40 7F", "84 3C 00", "D4 20"}));
}

// What a synth hears of a lid swung fast, and of the bend: the rate limit
// and the bytes as they arrive, not as they were handed over.
TEST(JackMidiOut, ASwungLidReachesAListenerThinnedAndEndingOnItsLastValue) {
    JackServer server;
    ASSERT_TRUE(server.running());
    SystemMidiOutPorts ports;
    std::string error;
    ASSERT_TRUE(ports.open(MidiOutPorts::kVirtual, error)) << error;
    MidiReader synth(server.name());
    ASSERT_TRUE(synth.listenTo("Lidophone:Lidophone"));

    VirtualScheduler clock;
    MidiOut out(clock);
    out.connect([&](const uint8_t* bytes, size_t size) { ports.send(bytes, size); });
    // 1000 changes in 100 ms, ending at 0.3 (step 38 of 127).
    for (int i = 0; i < 1000; ++i) {
        out.setExpression(i == 999 ? 0.3 : (i * 37 % 1000) / 999.0);
        clock.advance(0.1);
    }
    clock.advance(10);
    const Messages heard = synth.waitFor(1000, 1000);
    EXPECT_LE(heard.size(), 51u);
    EXPECT_GE(heard.size(), 45u);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "B0 01 26");

    // The bend: its range (2 semitones) first, then the value, LSB first;
    // the 7-bit step 38 and then 0.3 at full resolution (4915).
    out.setControl(ExpressionControl::PitchBend);
    out.setFine(true);
    const Messages range{"B0 65 00", "B0 64 00", "B0 06 02", "B0 26 00", "B0 65 7F", "B0 64 7F"};
    Messages expected = range;
    expected.push_back("E0 00 26");
    expected.insert(expected.end(), range.begin(), range.end());
    expected.push_back("E0 33 26");
    EXPECT_EQ(synth.waitFor(14), expected);
}

TEST(JackMidiOut, DestinationsAreOtherProgramsInputsAndAPortSwitchLeavesNoNoteOn) {
    JackServer server;
    ASSERT_TRUE(server.running());
    MidiReader first(server.name(), "synth-a"), second(server.name(), "synth-b");
    SystemMidiOutPorts ports;
    const auto destinations = ports.destinations();
    const auto has = [&](const std::string& value, const std::string& label) {
        return std::find(destinations.begin(), destinations.end(), MidiOutPorts::Destination{value, label}) !=
               destinations.end();
    };
    EXPECT_TRUE(has("jack:synth-a:in", "synth-a:in (JACK)"));
    EXPECT_TRUE(has("jack:synth-b:in", "synth-b:in (JACK)"));

    VirtualScheduler clock;
    MidiOut out(clock);
    std::string error;
    ASSERT_TRUE(ports.open("jack:synth-a:in", error)) << error;
    out.connect([&](const uint8_t* bytes, size_t size) { ports.send(bytes, size); });
    out.noteOn(64, 1.0);
    EXPECT_EQ(first.waitFor(1), (Messages{"90 40 7F"}));

    // As the application switches: the old port's notes end there, what
    // was sent leaves, then the new port opens.
    out.connect(nullptr);
    ports.close();
    ASSERT_TRUE(ports.open("jack:synth-b:in", error)) << error;
    out.connect([&](const uint8_t* bytes, size_t size) { ports.send(bytes, size); });
    out.noteOn(65, 1.0);
    EXPECT_EQ(first.waitFor(3), (Messages{"80 40 00", "B0 40 00", "B0 7B 00"}));
    EXPECT_EQ(second.waitFor(1), (Messages{"90 41 7F"}));
}

TEST(JackMidiOut, ADestinationThatGoesIsLostAndCleanedWhenItReturns) {
    JackServer server;
    ASSERT_TRUE(server.running());
    MidiReader synth(server.name(), "synth");
    SystemMidiOutPorts ports;
    std::string error;
    ASSERT_TRUE(ports.open("jack:synth:in", error)) << error;
    sendTo(ports, {0x90, 60, 100});
    EXPECT_EQ(synth.waitFor(1), (Messages{"90 3C 64"}));

    synth.unregisterPort();
    EXPECT_EQ(ports.check(), MidiOutPorts::Change::Lost);
    EXPECT_FALSE(ports.isOpen());
    EXPECT_EQ(ports.check(), MidiOutPorts::Change::None);

    synth.registerPort();
    EXPECT_EQ(ports.check(), MidiOutPorts::Change::Returned);
    sendTo(ports, {0xB0, 123, 0});
    EXPECT_EQ(synth.waitFor(1), (Messages{"B0 7B 00"}));
}

TEST(JackMidiOut, TheVirtualPortComesBackWithANewServer) {
    JackServer server;
    ASSERT_TRUE(server.running());
    SystemMidiOutPorts ports;
    std::string error;
    ASSERT_TRUE(ports.open(MidiOutPorts::kVirtual, error)) << error;
    server.stop();
    // The client hears of the shutdown at once or at its next call.
    MidiOutPorts::Change change = MidiOutPorts::Change::None;
    for (int i = 0; i < 50 && change == MidiOutPorts::Change::None; ++i) {
        change = ports.check();
        if (change == MidiOutPorts::Change::None) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(change, MidiOutPorts::Change::Lost);

    server.start();
    ASSERT_TRUE(server.running());
    EXPECT_EQ(ports.check(), MidiOutPorts::Change::Returned);
    MidiReader synth(server.name());
    ASSERT_TRUE(synth.listenTo("Lidophone:Lidophone"));
    sendTo(ports, {0x90, 62, 1});
    EXPECT_EQ(synth.waitFor(1), (Messages{"90 3E 01"}));
}

TEST(JackMidiOut, WithoutAServerNothingOpensAndNothingIsPrinted) {
    setenv("JACK_DEFAULT_SERVER", ("lido-test-absent-" + std::to_string(getpid())).c_str(), 1);
    testing::internal::CaptureStderr();
    {
        SystemMidiOutPorts ports;
        std::string error;
        EXPECT_FALSE(ports.open(MidiOutPorts::kVirtual, error));
        EXPECT_FALSE(error.empty());
        for (int i = 0; i < 20; ++i) {
            EXPECT_TRUE(ports.destinations().empty());
            EXPECT_EQ(ports.check(), MidiOutPorts::Change::None);
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// libjack is asked only where a server can be: a JACK 2 server's socket
// (the test's own server), or a PipeWire daemon's, whose libjack talks to it.
TEST(JackMidiOut, AServerIsLookedForOnlyWhereOneCanBe) {
    const char* runtimeWas = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtimeBefore = runtimeWas ? runtimeWas : "";
    char folder[] = "/tmp/lido-jack-probe-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("XDG_RUNTIME_DIR", folder, 1);
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    unsetenv("PIPEWIRE_REMOTE");
    unsetenv("JACK_PROMISCUOUS_SERVER");

    setenv("JACK_DEFAULT_SERVER", ("lido-test-absent-" + std::to_string(getpid())).c_str(), 1);
    EXPECT_FALSE(JackMidiPort::serverMayBeRunning()) << "no server of that name";
    {
        JackServer server;
        ASSERT_TRUE(server.running());
        EXPECT_TRUE(JackMidiPort::serverMayBeRunning()) << "its socket is there";
        server.stop();
        EXPECT_FALSE(JackMidiPort::serverMayBeRunning()) << "a stopped server leaves no socket";
    }
    const std::string pipewire = std::string(folder) + "/pipewire-0";
    std::fclose(std::fopen(pipewire.c_str(), "w"));
    EXPECT_TRUE(JackMidiPort::serverMayBeRunning()) << "a PipeWire daemon answers for JACK";
    std::remove(pipewire.c_str());
    rmdir(folder);
    if (runtimeBefore.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", runtimeBefore.c_str(), 1);
}

TEST(JackMidiOut, AFullRingDropsRatherThanBlocks) {
    JackServer server;
    ASSERT_TRUE(server.running());
    JackMidiPort port("Lidophone", "Lidophone");
    std::string error;
    ASSERT_TRUE(port.open({}, error)) << error;
    const uint8_t message[3] = {0x90, 60, 100};
    // Far more than a cycle takes away: the ring fills, the caller goes on.
    size_t tries = 0;
    while (port.dropped() == 0 && tries < 4'000'000) {
        port.send(message, 3);
        ++tries;
    }
    EXPECT_GT(port.dropped(), 0u);
    EXPECT_TRUE(port.drain(2000));
}

}  // namespace
}  // namespace lido::test
