// MIDI input: messages, controllers, sustain, ports coming and going, and a
// system without MIDI.
#include "InputRig.h"
#include "input/MidiInput.h"
#include "input/MidiMessage.h"

namespace lido::test {
namespace {

const std::string kKeys = "Keystation 49:Keystation 49 MIDI 1 20:0";
const std::string kPads = "Pad Box:Pad Box MIDI 1 24:0";

// The octave is number / 12 - 1 and the letter is number % 12, so 60 gives octave 4 and C, 127
// gives 10 - 1 = 9 and index 7 (G), and 0 to 11 fall in octave -1.
TEST(Midi, NoteNumbersAreNamedWithSharpsAndOctaveMinusOneBelowC0) {
    struct Case {
        int number;
        const char* name;
    } cases[] = {{60, "C4"}, {69, "A4"}, {61, "C#4"}, {0, "C-1"}, {11, "B-1"}, {12, "C0"}, {127, "G9"}, {108, "C8"}};
    // The streamed number names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(midiNoteToName(c.number), c.name) << c.number;
}

// Velocity is reported as velocity / 127, so 127 reads 1, 64 reads 0.503937 and 1 reads
// 0.00787402. The low nibble of a 0x9n or 0x8n status is the channel, and no channel is filtered
// out. A message that is short, overlong, has a data byte of 0x80 or above, has no leading status,
// or is any other type gives no event.
TEST(Midi, MessagesOnEveryChannelPlayAndEverythingElseIsIgnored) {
    struct Case {
        std::vector<uint8_t> bytes;
        Events heard;
    } cases[] = {
        {{0x90, 60, 127}, {"on C4 1"}},
        {{0x9F, 69, 64}, {"on A4 0.503937"}},  // channel 16
        {{0x95, 0, 1}, {"on C-1 0.00787402"}},
        {{0x80, 60, 64}, {"off C4"}},
        {{0x8A, 69, 0}, {"off A4"}},
        {{0x90, 64, 0}, {"off E4"}},  // velocity 0 is a note-off
        {{0xC0, 5, 0}, {}},           // program change
        {{0xC0, 5}, {}},
        {{0xE0, 0, 64}, {}},   // pitch bend
        {{0xA0, 60, 30}, {}},  // aftertouch
        {{0xF8}, {}},          // clock
        {{0x90, 60}, {}},      // short
        {{0x90}, {}},
        {{0x90, 0x80, 100}, {}},  // a status byte where data belongs
        {{0x90, 60, 0xF0}, {}},
        {{60, 100, 0}, {}},  // no status byte
        {{0x90, 60, 100, 0}, {}},
        {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {}},
    };
    // One rig serves every case, so each case must leave nothing behind; takeEvents empties the
    // log between cases.
    InputRig rig({kKeys});
    for (const Case& c : cases) {
        rig.midiIn(kKeys, c.bytes);
        std::string bytes;
        // The bytes are printed in decimal so a failure shows which message it was.
        for (uint8_t b : c.bytes) bytes += std::to_string(b) + " ";
        EXPECT_EQ(rig.takeEvents(), c.heard) << bytes;
    }
    // None of the cases is controller 64, so sustain must still be off after all of them.
    EXPECT_FALSE(rig.input->sustainActive);
}

TEST(Midi, NotesLightTheirKeysWhenShown) {
    InputRig rig({kKeys});
    // Velocity 90 reads 90 / 127 = 0.708661.
    rig.midiIn(kKeys, {0x90, 50, 90});
    rig.midiIn(kKeys, {0x90, 21, 90});  // A0: below the keys shown
    // Only notes inside the shown range light a key, yet both notes still play, as the next check
    // shows.
    EXPECT_EQ(rig.activeKeys(), std::vector<std::string>{"D3"});
    EXPECT_EQ(rig.takeEvents(), (Events{"on D3 0.708661", "on A0 0.708661"}));
    rig.midiIn(kKeys, {0x80, 50, 0});
    rig.midiIn(kKeys, {0x80, 21, 0});
    EXPECT_TRUE(rig.activeKeys().empty());
    EXPECT_EQ(rig.takeEvents(), (Events{"off D3", "off A0"}));
}

// Controller 1 maps its value linearly to expression as value / 127 on any channel; 0xB3 is
// channel 4.
TEST(Midi, ModulationWheelSetsTheExpression) {
    InputRig rig({kKeys});
    struct Case {
        uint8_t value;
        double expression;
    } cases[] = {{127, 1.0}, {0, 0.0}, {64, 64 / 127.0}, {1, 1 / 127.0}};
    for (const Case& c : cases) {
        rig.midiIn(kKeys, {0xB3, 1, c.value});
        EXPECT_DOUBLE_EQ(rig.audio.engine.getExpression(), c.expression) << int(c.value);
    }
    // Other controllers leave it alone.
    rig.midiIn(kKeys, {0xB0, 7, 100});
    rig.midiIn(kKeys, {0xB0, 11, 100});
    // After controllers 7 and 11, the expression still holds the last wheel value, 1 / 127.
    EXPECT_DOUBLE_EQ(rig.audio.engine.getExpression(), 1 / 127.0);
    // Controllers produce no note events.
    EXPECT_TRUE(rig.events.empty());
}

// A pedal value of 64 or more counts as down, and 63 or less as up. While the pedal is down,
// note-offs are held back, including a note-on with velocity 0, and they are released when it goes
// up.
TEST(Midi, SustainPedalHoldsNoteOffsUntilItGoesUp) {
    InputRig rig({kKeys});
    rig.midiIn(kKeys, {0xB0, 64, 127});
    EXPECT_TRUE(rig.input->sustainActive);
    rig.midiIn(kKeys, {0x90, 60, 100});
    rig.midiIn(kKeys, {0x80, 60, 0});
    rig.midiIn(kKeys, {0x90, 64, 100});
    rig.midiIn(kKeys, {0x90, 64, 0});
    // Held notes stay lit and sounding; only their note-ons are logged.
    EXPECT_EQ(rig.takeEvents(), (Events{"on C4 0.787402", "on E4 0.787402"}));
    EXPECT_EQ(rig.activeKeys(), (std::vector<std::string>{"C4", "E4"}));
    rig.midiIn(kKeys, {0xB0, 64, 64});  // still down
    EXPECT_TRUE(rig.events.empty());
    // 63 is the highest value that counts as up, so this releases everything held.
    rig.midiIn(kKeys, {0xB0, 64, 63});
    EXPECT_FALSE(rig.input->sustainActive);
    EXPECT_EQ(rig.takeEvents(), (Events{"off C4", "off E4"}));
    EXPECT_TRUE(rig.activeKeys().empty());
    rig.midiIn(kKeys, {0xB0, 64, 0});  // a second pedal-up releases nothing more
    EXPECT_TRUE(rig.events.empty());
}

// Computer keys play at velocity 0.8, while MIDI notes use velocity / 127, so note 67 at velocity
// 80 reads G4 0.629921.
TEST(Midi, SpaceAndThePedalShareOneSustain) {
    InputRig rig({kKeys});
    // Pedal down, a key played under it, Space pressed and released: Space
    // turns sustain off and ends what the pedal held.
    rig.midiIn(kKeys, {0xB0, 64, 127});
    rig.tap("q");
    rig.midiIn(kKeys, {0x90, 67, 80});
    rig.midiIn(kKeys, {0x80, 67, 80});
    rig.press(Qt::Key_Space);
    rig.release(Qt::Key_Space);
    // Releasing Space ends the held offs of both the typed C4 and the MIDI G4.
    EXPECT_EQ(rig.takeEvents(), (Events{"on C4 0.8", "on G4 0.629921", "off C4", "off G4"}));
    EXPECT_FALSE(rig.input->sustainActive);

    // Space held, the pedal released: the pedal turns it off for both.
    rig.press(Qt::Key_Space);
    rig.tap("e");
    // The pedal going up turns sustain off even though Space is still down, and this releases the
    // held E4.
    rig.midiIn(kKeys, {0xB0, 64, 0});
    EXPECT_EQ(rig.takeEvents(), (Events{"on E4 0.8", "off E4"}));
    EXPECT_FALSE(rig.input->sustainActive);
    // Space's later release finds nothing held and no sustain left to end.
    rig.release(Qt::Key_Space);
    EXPECT_TRUE(rig.events.empty());
}

// send plays the part of the port's own thread: the message is posted and only handled when the UI
// thread processes posted events, in send order.
TEST(Midi, MessagesCrossToTheUiThreadInOrder) {
    InputRig rig({kKeys});
    for (uint8_t note : {60, 62, 64}) ASSERT_TRUE(rig.midi->send(kKeys, {0x90, note, 127}));
    // Nothing is handled on the port's thread.
    EXPECT_TRUE(rig.events.empty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(rig.takeEvents(), (Events{"on C4 1", "on D4 1", "on E4 1"}));

    // A controller that goes while messages wait drops them safely.
    ASSERT_TRUE(rig.midi->send(kKeys, {0x90, 65, 127}));
    // Destroying the controller while a message is still posted must drop that message and close
    // the port; the later event processing then reports nothing.
    rig.input.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(rig.events.empty());
    EXPECT_FALSE(rig.midi->isOpen(kKeys));
}

TEST(Midi, AFloodIsCappedAndReported) {
    InputRig rig({kKeys});
    ConsoleCapture console;
    // The sender runs on its own thread like a real port; each send still returns true past the
    // capacity, and the overflow is only counted.
    std::thread port([&] {
        for (size_t i = 0; i < MidiInbox::kCapacity + 10; ++i) EXPECT_TRUE(rig.midi->send(kKeys, {0xB0, 1, 5}));
    });
    port.join();
    QCoreApplication::sendPostedEvents();
    // The report names exactly the 10 messages beyond kCapacity.
    EXPECT_TRUE(console.has("MIDI: 10 messages arrived faster than they could be played and were dropped"));
    // After the flood, direct input plays normally again.
    rig.midiIn(kKeys, {0x90, 60, 127});
    EXPECT_EQ(rig.takeEvents(), Events{"on C4 1"});
}

TEST(Midi, ConnectedPortsAreCountedAndShown) {
    ConsoleCapture console;
    // Every listed port is opened at start and counted in the status line.
    InputRig rig({kKeys, kPads});
    EXPECT_TRUE(console.has("MIDI: 2 device(s) connected"));
    EXPECT_EQ(rig.status(), QStringList{"MIDI controller connected (2 devices)"});
    EXPECT_TRUE(rig.midi->isOpen(kKeys));
    EXPECT_TRUE(rig.midi->isOpen(kPads));
    // 0x99 is channel 10; note 36 gives 36 / 12 - 1 = 2, so C2.
    rig.midiIn(kPads, {0x99, 36, 127});
    EXPECT_EQ(rig.takeEvents(), Events{"on C2 1"});
}

TEST(Midi, WithoutPortsTheHintStays) {
    ConsoleCapture console;
    // A default rig has no ports present.
    InputRig rig;
    EXPECT_FALSE(console.anyStartsWith("MIDI"));
    EXPECT_EQ(rig.status().size(), 3);  // the hint's own three lines
}

// Each advance of kPortPollMs lets one poll compare the present ports with the open ones, opening
// new ports and closing gone ones, with a console line for each change.
TEST(Midi, PortsThatComeAndGoArePickedUpWithinASecond) {
    ConsoleCapture console;
    InputRig rig({kKeys});
    EXPECT_EQ(rig.status(), QStringList{"MIDI controller connected (1 device)"});

    // present is the list the backend reports, so adding to it plugs a port in.
    rig.midi->present.push_back(kPads);
    rig.audio.scheduler.advance(MidiInput::kPortPollMs);
    EXPECT_TRUE(console.has("MIDI device connected: " + kPads));
    EXPECT_EQ(rig.status(), QStringList{"MIDI controller connected (2 devices)"});
    rig.midiIn(kPads, {0x90, 48, 127});
    EXPECT_EQ(rig.takeEvents(), Events{"on C3 1"});

    rig.midi->unplug(kKeys);
    rig.audio.scheduler.advance(MidiInput::kPortPollMs);
    EXPECT_TRUE(console.has("MIDI device disconnected: " + kKeys));
    // closed records the ports the controller closed; only kKeys has been closed so far.
    EXPECT_EQ(rig.midi->closed, std::vector<std::string>{kKeys});
    EXPECT_EQ(rig.status(), QStringList{"MIDI controller connected (1 device)"});

    rig.midi->unplug(kPads);
    rig.audio.scheduler.advance(MidiInput::kPortPollMs);
    // With no port left, the status says so instead of showing a count.
    EXPECT_EQ(rig.status(), QStringList{"MIDI controller disconnected"});

    // Plugged in again: the port is listened to afresh.
    rig.midi->present.push_back(kKeys);
    rig.audio.scheduler.advance(MidiInput::kPortPollMs);
    EXPECT_EQ(rig.status(), QStringList{"MIDI controller connected (1 device)"});
    rig.midiIn(kKeys, {0x90, 60, 127});
    EXPECT_EQ(rig.takeEvents(), Events{"on C4 1"});

    // A quiet second changes nothing and says nothing about MIDI (the lid
    // bridge client keeps its own cycle on the same clock).
    const auto midiLines = [&] {
        // Counts console lines that mention MIDI, so any poll message during the quiet stretch
        // would raise the count.
        return std::count_if(console.lines().begin(), console.lines().end(),
                             [](const std::string& line) { return line.find("MIDI") != std::string::npos; });
    };
    const auto lines = midiLines();
    // Three polls with no change must log nothing.
    rig.audio.scheduler.advance(3 * MidiInput::kPortPollMs);
    EXPECT_EQ(midiLines(), lines);
}

TEST(Midi, APortThatCannotBeOpenedIsStillCounted) {
    ConsoleCapture console;
    // Passing false defers init, so unopenable can be set before the first scan opens the ports.
    auto rig = std::make_unique<InputRig>(std::vector<std::string>{kKeys, kPads}, false);
    rig->midi->unopenable = {kPads};
    rig->init();
    EXPECT_TRUE(console.has("MIDI: cannot listen to " + kPads + ": busy"));
    // The busy port still counts toward the two devices, while the other port opens as usual.
    EXPECT_EQ(rig->status(), QStringList{"MIDI controller connected (2 devices)"});
    EXPECT_TRUE(rig->midi->isOpen(kKeys));
}

// For each way MIDI access can fail, the failure is logged, no port is opened, the hint stays,
// computer and pointer keys still play, and no later poll brings MIDI back.
TEST(Midi, WithoutMidiTheKeysStillPlay) {
    struct Case {
        MidiBackend::AccessResult access;
        const char* line;
    } cases[] = {
        {{MidiBackend::Access::Unavailable, {}}, "Web MIDI API not available"},
        {{MidiBackend::Access::Denied, "cannot open the sequencer"}, "MIDI access denied: cannot open the sequencer"},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        InputRig rig({kKeys}, false);
        // access must be set before init, which is where it is asked for.
        rig.midi->access = c.access;
        rig.init();
        EXPECT_TRUE(console.has(c.line)) << c.line;
        EXPECT_FALSE(rig.midi->isOpen(kKeys));
        EXPECT_EQ(rig.status().size(), 3);
        // z taps C3 on and off at velocity 0.8.
        rig.tap("z");
        {
            const QRect k = rig.key("E3").widget()->geometry();
            // The point is low on the E3 key, below where black keys reach. The press is never
            // released, so only its note-on follows.
            const QPoint at(k.center().x(), k.bottom() - 4);
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(rig.window.keyboard(), &press);
        }
        EXPECT_EQ(rig.takeEvents(), (Events{"on C3 0.8", "off C3", "on E3 0.8"})) << c.line;
        // Five poll periods pass and the status stays the hint, so no polling runs without access.
        rig.audio.scheduler.advance(5 * MidiInput::kPortPollMs);
        EXPECT_EQ(rig.status().size(), 3);
    }
}

}  // namespace
}  // namespace lido::test
