// MIDI out on the ALSA sequencer, where the machine has one: the bytes that
// reach another program's input through the virtual port and through a
// chosen destination. Without a sequencer nothing opens, and it says why.
#include <gtest/gtest.h>

#include <RtMidi.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "SentBytes.h"
#include "output/AlsaMidiPort.h"
#include "output/SystemMidiOutPorts.h"

namespace lido::test {
namespace {

// Only the device file is looked at, and the two tests use it in opposite senses, so on any
// machine at most one of them runs past its skip.
bool hasSequencer() { return std::filesystem::exists(AlsaMidiPort::kSequencerDevice); }

// Another program's MIDI input on the sequencer: it keeps what arrives.
struct AlsaListener {
    // Left empty here: the test creates it, and listen() dereferences it, so it must be set first.
    std::unique_ptr<RtMidiIn> in;
    // Guards got, which arrived() fills from RtMidi's input callback while the test thread reads
    // it.
    std::mutex lock;
    Messages got;

    // The timestamp is ignored; each message is kept as hex text so that a failed comparison shows
    // the bytes.
    static void arrived(double, std::vector<unsigned char>* message, void* self) {
        auto* listener = static_cast<AlsaListener*>(self);
        std::lock_guard guard(listener->lock);
        listener->got.push_back(hex(message->data(), message->size()));
    }
    void listen() { in->setCallback(&AlsaListener::arrived, this); }
    // Polls every 5 ms for up to 2 s and returns as soon as count messages are there, or whatever
    // arrived by then; got is never cleared here, so a caller that waits again must empty it
    // itself.
    Messages waitFor(size_t count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard guard(lock);
                if (got.size() >= count) return got;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard guard(lock);
        return got;
    }
};

// The list is copied into a vector only to get contiguous bytes; whether send succeeded is not
// checked.
void sendTo(MidiOutPorts& ports, std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> b(bytes);
    ports.send(b.data(), b.size());
}

TEST(AlsaMidiOut, TheVirtualPortAndAChosenInputCarryExactBytes) {
    if (!hasSequencer()) GTEST_SKIP() << "no ALSA sequencer (" << AlsaMidiPort::kSequencerDevice << ") on this machine";
    AlsaListener synth;
    try {
        synth.in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Lido Test Synth");
    } catch (const RtMidiError& e) {
        GTEST_SKIP() << "the sequencer refuses clients: " << e.getMessage();
    }
    synth.listen();
    synth.in->openVirtualPort("in");

    SystemMidiOutPorts ports("Lido Test Out");
    const auto destinations = ports.destinations();
    // The value, with its alsa: prefix, is what open() takes; the label is the client name and the
    // port name joined by a colon.
    const MidiOutPorts::Destination expected{"alsa:Lido Test Synth:in", "Lido Test Synth:in"};
    ASSERT_NE(std::find(destinations.begin(), destinations.end(), expected), destinations.end());

    std::string error;
    ASSERT_TRUE(ports.open(expected.value, error)) << error;
    sendTo(ports, {0x90, 60, 102});
    sendTo(ports, {0xB0, 1, 64});
    sendTo(ports, {0x80, 60, 0});
    // Note 60 is 3C and velocity 102 is 66; the bytes must arrive exactly as they were handed to
    // send.
    EXPECT_EQ(synth.waitFor(3), (Messages{"90 3C 66", "B0 01 40", "80 3C 00"}));
    ports.close();

    // The virtual port: the listener subscribes to it, as a DAW would.
    {
        // Emptied under the lock so that waitFor(1) below counts only what the virtual port
        // carries.
        std::lock_guard guard(synth.lock);
        synth.got.clear();
    }
    ASSERT_TRUE(ports.open(MidiOutPorts::kVirtual, error)) << error;
    synth.in->closePort();
    const unsigned count = synth.in->getPortCount();
    // index starts at count to mean not found; rfind at position 0 is a prefix test, and the last
    // matching port wins.
    unsigned index = count;
    for (unsigned i = 0; i < count; ++i)
        if (synth.in->getPortName(i).rfind("Lido Test Out:", 0) == 0) index = i;
    ASSERT_LT(index, count) << "no port of a client named Lido Test Out";
    synth.in->openPort(index);
    // Gives the new subscription time to be in place before the message is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sendTo(ports, {0xE2, 0x00, 0x40});
    EXPECT_EQ(synth.waitFor(1), (Messages{"E2 00 40"}));
}

TEST(AlsaMidiOut, WithoutASequencerNothingOpensAndTheReasonIsGiven) {
    if (hasSequencer()) GTEST_SKIP() << "this machine has an ALSA sequencer";
    AlsaMidiPort port("Lidophone", "Lidophone");
    EXPECT_FALSE(port.available());
    EXPECT_TRUE(port.destinations().empty());
    std::string error;
    EXPECT_FALSE(port.open({}, error));
    EXPECT_EQ(error, "no ALSA sequencer on this machine");
    EXPECT_FALSE(port.send(reinterpret_cast<const uint8_t*>("\x90\x3c\x40"), 3));
}

}  // namespace
}  // namespace lido::test
