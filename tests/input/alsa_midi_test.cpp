// The system's MIDI service, where the machine has an ALSA sequencer: a
// virtual port that another program opens is found and played from.
#include <RtMidi.h>

#include <QElapsedTimer>

#include <filesystem>

#include "InputRig.h"
#include "input/MidiInput.h"
#include "input/RtMidiBackend.h"

namespace lido::test {
namespace {

// Needs the ALSA sequencer device and a client RtMidi can open; if either is missing, the test is
// skipped.
TEST(AlsaMidi, AVirtualPortIsPickedUpAndPlays) {
    if (!std::filesystem::exists(RtMidiBackend::kSequencerDevice))
        GTEST_SKIP() << "no ALSA sequencer on this machine";
    inputApp();
    std::unique_ptr<RtMidiOut> keyboard;
    try {
        keyboard = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Lidophone Test Keyboard");
    } catch (const RtMidiError& e) {
        GTEST_SKIP() << "the sequencer refuses clients: " << e.getMessage();
    }

    // initNow false: the rig's own controller is never initialised, and it is destroyed below.
    InputRig rig({}, false);
    // The real service in place of the fake one.
    Events events;
    InputController input(
        rig.audio.engine, rig.doc, rig.audio.scheduler,
        [&](const std::string& note, double velocity) {
            events.push_back("on " + note + " " + QString::number(velocity, 'g', 6).toStdString());
        },
        [&](const std::string& note) { events.push_back("off " + note); }, createSystemMidiBackend());
    // Only the controller above, with the system backend, is left to take input.
    rig.input.reset();
    ConsoleCapture console;
    // The capture is already installed, so connection messages logged from init on are seen.
    input.init();
    ASSERT_NE(input.midiInput(), nullptr);
    const size_t before = input.midiInput()->ports().size();

    keyboard->openVirtualPort("Test Keys");
    // Advancing the virtual scheduler by one poll period runs one port scan, which must find the
    // new virtual port.
    rig.audio.scheduler.advance(MidiInput::kPortPollMs);
    ASSERT_EQ(input.midiInput()->ports().size(), before + 1);
    EXPECT_TRUE(console.anyStartsWith("MIDI device connected: Lidophone Test Keyboard:Test Keys"));

    // Note on for note 60 at velocity 127 and its note off; they must be reported as C4 at
    // velocity 1.
    const std::vector<unsigned char> noteOn{0x90, 60, 127}, noteOff{0x80, 60, 0};
    keyboard->sendMessage(&noteOn);
    keyboard->sendMessage(&noteOff);
    QElapsedTimer waited;
    waited.start();
    while (events.size() < 2 && waited.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(events, (Events{"on C4 1", "off C4"}));

    keyboard->closePort();
    keyboard.reset();
    // After the port closes, the next poll must notice that it has gone.
    rig.audio.scheduler.advance(MidiInput::kPortPollMs);
    EXPECT_EQ(input.midiInput()->ports().size(), before);
    EXPECT_TRUE(console.anyStartsWith("MIDI device disconnected: Lidophone Test Keyboard:Test Keys"));
}

TEST(AlsaMidi, WithoutASequencerMidiIsNotAvailable) {
    if (std::filesystem::exists(RtMidiBackend::kSequencerDevice)) GTEST_SKIP() << "this machine has a sequencer";
    // Without the device, the backend reports Unavailable, lists no ports and opens none.
    RtMidiBackend backend;
    EXPECT_EQ(backend.requestAccess().access, MidiBackend::Access::Unavailable);
    EXPECT_TRUE(backend.inputPorts().empty());
    std::string error;
    EXPECT_FALSE(backend.openInput("anything", [](const uint8_t*, size_t, double) {}, error));
}

}  // namespace
}  // namespace lido::test
