// MIDI and OSC out on the screen: what each source of notes sends, what
// LOCAL SOUND does to the instruments, the paths that must leave no note on,
// the controls' settings kept between runs, and OSC reaching a listener.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWindow>

#include <lo/lo.h>

#include <cmath>

#include "AppTestSupport.h"
#include "FakeMidiOutPorts.h"
#include "app/AppController.h"
#include "app/MidiOutControls.h"
#include "app/PlayAlongControls.h"
#include "app/RecordingControls.h"
#include "app/StoredSettings.h"
#include "audio/AudioRig.h"
#include "audio/Harmonium.h"
#include "input/InputController.h"
#include "ui/KeyboardWidget.h"
#include "ui/MainWindow.h"

namespace {

using lido::AppController;
using lido::test::FakeMidiOutPorts;
using Messages = std::vector<std::string>;

// Console lines written while it lives.
class Console {
public:
    // Clears the shared list and installs a handler that appends every Qt message's text to it.
    // The handler lambda captures nothing so that it converts to a plain QtMessageHandler, which
    // is why it reaches the lines through the static list rather than through this object. The
    // handler it replaces is kept in previous_.
    Console() {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            lines().append(text);
        });
    }
    // Puts back whatever handler was installed before, so messages stop landing in the list once
    // the Console is gone.
    ~Console() { qInstallMessageHandler(previous_); }
    // Matches on a substring of any line, so a test can look for the fixed part of a message and
    // ignore the port name or number inside it.
    bool has(const QString& part) const {
        for (const QString& line : lines())
            if (line.contains(part)) return true;
        return false;
    }
    // A function-local static, because the capture-free handler has no other way to reach storage.
    // Every Console shares this one list, and each constructor clears it.
    static QStringList& lines() {
        static QStringList l;
        return l;
    }

private:
    QtMessageHandler previous_;
};

// Made before any widget: the first member of the screen.
struct App {
    App() { lido::test::ensureApp(); }
};

// Its members are built in declaration order, and the constructor body then creates the settings
// store and the controller, which need those members. With a shared QTemporaryDir, two Screens in
// turn read and write the same settings.ini, as two runs would. Without one, each Screen uses its
// own empty directory.
struct Screen {
    Screen(QTemporaryDir* settings = nullptr) {
        stored = std::make_unique<lido::StoredSettings>((settings ? settings : &ownDir)->filePath("settings.ini"));
        // The port factory captures a copy of the shared_ptr, so every port object the controller
        // makes records into the same State that the test drains through ports.
        controller = std::make_unique<AppController>(doc, rig.engine, rig.scheduler, *stored, [state = ports] {
            return std::make_unique<FakeMidiOutPorts>(state);
        });
        controller->startApplication();
    }
    // If the engine did not start, the fatal ASSERT returns only from this helper and not from the
    // test. The lock-step driver is created only here, so frames() and anything that releases a
    // key need start() to have run first.
    void start() {
        doc.byId("start-btn").click();
        ASSERT_TRUE(rig.engine.started);
        rig.lockStep.emplace(rig.scheduler, *rig.offline);
        window.show();
    }
    void frames(int n) { rig.lockStep->steps(n); }
    void choose(const char* id, const char* value) { doc.byId(id).setValueAsUser(QString(value)); }
    void click(const char* id) { doc.byId(id).click(); }
    // The event goes to the shown window's native handle, the way a real key press arrives.
    void key(QEvent::Type type, Qt::Key code, const QString& text) {
        QKeyEvent event(type, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(window.windowHandle(), &event);
        // So a test can read a release's messages straight away instead of stepping frames itself.
        if (type == QEvent::KeyRelease) frames(2);  // a release settles a moment later
    }
    // Qt's letter keys carry the upper-case code, so 'z' becomes Qt::Key_Z with the text "z".
    void press(char c) { key(QEvent::KeyPress, Qt::Key(QChar(c).toUpper().unicode()), QString(QChar(c))); }
    void release(char c) { key(QEvent::KeyRelease, Qt::Key(QChar(c).toUpper().unicode()), QString(QChar(c))); }
    // Feeds raw MIDI bytes to the input controller, as a connected device would.
    void midiIn(std::vector<uint8_t> bytes) { controller->input()->handleMidiMessage(bytes.data(), bytes.size()); }
    // Drains the messages recorded for one port. Each message is three hex bytes, as in "90 3C
    // 66". Calling it and ignoring the result throws away whatever came before.
    Messages out(const std::string& port = "virtual") { return ports->take(port); }
    lido::MidiOutControls& midiOut() { return controller->midiOut(); }
    // Counts sounding voices, and reports 0 when the current instrument is not a Harmonium.
    size_t voices() const {
        auto* h = dynamic_cast<lido::Harmonium*>(controller->currentInstrument());
        return h ? h->voices.size() : 0;
    }
    // Renders ms milliseconds and returns the RMS of only the new samples. For example, samples
    // that all sit at 0.1 give 0.1. The max(1, …) keeps the division defined when no samples were
    // rendered.
    double level(double ms) {
        const size_t from = rig.now();
        rig.play(ms);
        const float* x = rig.output();
        double sum = 0;
        for (size_t i = from; i < rig.now(); ++i) sum += double(x[i]) * x[i];
        return std::sqrt(sum / double(std::max<size_t>(1, rig.now() - from)));
    }

    // The order of these members matters: the application comes first, window comes before doc,
    // and ownDir and ports come before the constructor body that uses them.
    App app;
    QTemporaryDir ownDir;
    lido::test::AudioRig rig{30};
    std::unique_ptr<lido::StoredSettings> stored;
    lido::ui::MainWindow window;
    lido::ui::Document doc = window.document();
    std::shared_ptr<FakeMidiOutPorts::State> ports = std::make_shared<FakeMidiOutPorts::State>();
    std::unique_ptr<AppController> controller;
};

TEST(MidiOutControls, StartsOffWithItsDefaultsAndListsThePortsPresent) {
    Screen s;
    const struct {
        const char* id;
        const char* value;
    } defaults[] = {{"midi-out", "off"}, {"midi-out-channel", "1"}, {"midi-out-control", "cc1"}};
    // These values are checked before start(). The port list is filled only once the application
    // has started.
    for (const auto& d : defaults) EXPECT_EQ(s.doc.byId(d.id).value(), d.value) << d.id;
    for (const char* on : {"local-sound", "midi-out-keys", "midi-out-screen", "midi-out-midi-in", "midi-out-looper",
                           "midi-out-song"})
        EXPECT_TRUE(s.doc.byId(on).hasClass("active") && s.doc.byId(on).isChecked()) << on;
    for (const char* off : {"midi-out-14bit", "osc-out"}) EXPECT_FALSE(s.doc.byId(off).isChecked()) << off;
    EXPECT_EQ(s.doc.byId("osc-host").value(), "127.0.0.1");
    EXPECT_EQ(s.doc.byId("osc-port").value(), "9000");

    s.start();
    lido::ui::Element port = s.doc.byId("midi-out");
    QStringList options;
    // Each option is compared as value=label.
    for (int i = 0; i < port.optionCount(); ++i) options << port.optionValue(i) + "=" + port.optionText(i);
    EXPECT_EQ(options, QStringList({"off=Off", "virtual=Lidophone", "jack:synth:in=synth:in (JACK)",
                                    "jack:drums:in=drums:in (JACK)"}));
    // A port plugged in later shows within a second.
    s.ports->present.push_back({"alsa:Keys:Keys MIDI 1", "Keys:Keys MIDI 1"});
    // Lets exactly one poll interval pass, so the newly present port must show up by the end of
    // it.
    s.rig.play(lido::MidiOutControls::kPortPollMs);
    EXPECT_EQ(port.optionCount(), 5);
    EXPECT_EQ(port.optionText(4), "Keys:Keys MIDI 1");
    // Off sends nothing anywhere.
    s.press('z');
    // Either no port has recorded anything at all, or the default virtual port has nothing queued.
    EXPECT_TRUE(s.ports->received.empty() || s.out().empty());
}

// Every source of notes reaches the port, each only while its switch is on;
// the lid, the mod wheel and the sustain go out whatever the switches.
TEST(MidiOutControls, EachSourceOfNotesIsSentWhileItsSwitchIsOn) {
    Screen s;
    s.start();
    s.choose("midi-out", "virtual");
    // Throws away whatever choosing the port sent, so each check below sees only its own source.
    s.out();
    // The looper's replay: one take of C4, played back.
    s.controller->recording().looper().startRecording("harmonium");
    s.controller->handleNoteOn("C4", 0.8);
    s.frames(6);
    s.controller->handleNoteOff("C4");
    s.frames(6);
    s.controller->recording().looper().stopRecording();
    s.out();

    struct Source {
        const char* switchId;
        std::function<void(Screen&)> play;
        Messages sent;
    };
    const Source sources[] = {
        {"midi-out-keys", [](Screen& s) { s.press('z'); s.release('z'); }, {"90 30 66", "80 30 00"}},
        {"midi-out-screen",
         [](Screen& s) {
             // A click on the key: its press, then its release.
             auto* keyboard = s.window.keyboard();
             // A single pressKey() produces both the note-on and the note-off for E3, note 0x34.
             keyboard->pressKey(static_cast<QFrame*>(keyboard->keyForNote("E3").widget()));
         },
         {"90 34 66", "80 34 00"}},
        {"midi-out-midi-in", [](Screen& s) { s.midiIn({0x93, 67, 90}); s.midiIn({0x83, 67, 0}); },
         {"90 43 5A", "80 43 00"}},
        {"midi-out-looper",
         [](Screen& s) {
             s.controller->recording().looper().startPlayback();
             s.frames(30);
             s.controller->recording().looper().stopPlayback();
         },
         {"90 3C 66", "80 3C 00"}},
    };
    // For each source: it sends while its switch is on, it sends no note while the switch is off,
    // and then the switch is turned back on so the sources that follow and the control checks at
    // the end run with every switch on.
    for (const Source& source : sources) {
        SCOPED_TRACE(source.switchId);
        source.play(s);
        Messages got = s.out();
        // What the source sends comes first; the release may bring sustain and the like after.
        got.resize(std::min(got.size(), source.sent.size()));
        EXPECT_EQ(got, source.sent);
        s.click(source.switchId);
        EXPECT_FALSE(s.doc.byId(source.switchId).isChecked());
        source.play(s);
        Messages after = s.out();
        // Control changes are dropped here, because the lid and sustain go out regardless of the
        // switch. What remains must contain no notes.
        std::erase_if(after, [](const std::string& m) { return m[0] == 'B'; });
        EXPECT_EQ(after, Messages{});
        s.click(source.switchId);
    }

    s.midiIn({0xB0, 1, 127});  // the mod wheel moves the expression
    EXPECT_EQ(s.out(), (Messages{"B0 01 7F"}));
    // The space key toggles sustain and is sent as CC64 (0x40), just as the incoming sustain pedal
    // below is.
    s.key(QEvent::KeyPress, Qt::Key_Space, " ");
    s.key(QEvent::KeyRelease, Qt::Key_Space, " ");
    s.midiIn({0xB0, 64, 127});
    s.midiIn({0xB0, 64, 0});
    EXPECT_EQ(s.out(), (Messages{"B0 40 7F", "B0 40 00", "B0 40 7F", "B0 40 00"}));
    // Expression 0.25 goes out as mod wheel value 0x20.
    s.rig.engine.setExpression(0.25);
    EXPECT_EQ(s.out(), (Messages{"B0 01 20"}));
}

TEST(MidiOutControls, SongNotesGoOutWithTheirSwitch) {
    Screen s;
    s.start();
    s.choose("midi-out", "virtual");
    s.out();
    s.choose("song-select", "ode-to-joy");
    s.choose("song-input-mode", "autoplay");
    s.click("song-start-btn");
    while (s.controller->playAlong().player().songBeat() < 0.5) s.frames(1);
    Messages got = s.out();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "90 40 66");  // E4, the song's first note
    // Switches song notes off in the middle of the song.
    s.click("midi-out-song");
    while (s.controller->playAlong().player().songBeat() < 4.5) s.frames(1);
    got = s.out();
    // Note-offs of what was on may still come; no note starts.
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& m) { return m[0] == '9'; }), 0);
    s.click("song-stop-btn");
}

TEST(MidiOutControls, LocalSoundOffMakesLidophoneAControllerOnly) {
    Screen s;
    s.start();
    s.choose("midi-out", "virtual");
    // Local sound is turned off after the port was chosen. Nothing is drained in between, so the
    // switch's own messages appear ahead of the key's.
    s.click("local-sound");
    EXPECT_FALSE(s.midiOut().localSound());
    // Renders some audio first, so the silence measured below comes only from the key press.
    s.level(100);
    s.press('q');
    // The switch sends sustain-off and all-notes-off (CC123, 0x7B). Then 'q' sends C4, note 0x3C,
    // which still goes out over MIDI.
    EXPECT_EQ(s.out(), (Messages{"B0 40 00", "B0 7B 00", "90 3C 66"}));
    EXPECT_EQ(s.voices(), 0u);
    EXPECT_LT(s.level(300), 1e-4) << "the instrument stays silent";
    // The song's notes too.
    s.choose("song-select", "ode-to-joy");
    s.choose("song-input-mode", "autoplay");
    s.click("song-start-btn");
    while (s.controller->playAlong().player().songBeat() < 0.5) s.frames(1);
    EXPECT_EQ(s.voices(), 0u);
    s.click("song-stop-btn");
    s.release('q');

    // Back on: the instrument plays again.
    s.click("local-sound");
    // Drains whatever turning the switch back on sent.
    s.out();
    s.press('w');
    EXPECT_EQ(s.voices(), 1u);
    EXPECT_GT(s.level(300), 1e-3);
    // 'w' is D4, note 0x3E. With local sound on, the note both plays inside the program and goes
    // out over MIDI.
    EXPECT_EQ(s.out(), (Messages{"90 3E 66"}));
}

// Every path the player can take while a note is held: afterwards nothing
// is left on at any receiver.
TEST(MidiOutControls, NoNoteIsLeftOnAfterAnyPath) {
    // What the old receiver must hear for the held C4: its note-off, sustain-off, and
    // all-notes-off.
    const Messages ended{"80 3C 00", "B0 40 00", "B0 7B 00"};
    struct Path {
        const char* name;
        std::function<void(Screen&)> take;
        std::string port;  // where the endings are heard
        Messages heard;
    };
    const Path paths[] = {
        {"another port", [](Screen& s) { s.choose("midi-out", "jack:synth:in"); }, "virtual", ended},
        {"off", [](Screen& s) { s.choose("midi-out", "off"); }, "virtual", ended},
        {"another channel", [](Screen& s) { s.choose("midi-out-channel", "2"); }, "virtual",
         {"80 3C 00", "B0 40 00", "B0 7B 00", "B1 01 40"}},
        {"LOCAL SOUND off", [](Screen& s) { s.click("local-sound"); }, "virtual", ended},
        {"the looper's STOP", [](Screen& s) { s.click("stop-btn"); }, "virtual", ended},
        {"the song's STOP", [](Screen& s) { s.click("song-stop-btn"); }, "virtual", ended},
        {"quitting", [](Screen& s) { s.controller.reset(); }, "virtual", ended},
    };
    // Each path gets a fresh Screen, so one path's endings cannot hide another's.
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        Screen s;
        s.start();
        s.choose("midi-out", "virtual");
        s.rig.engine.setExpression(0.5);
        s.press('q');
        s.key(QEvent::KeyPress, Qt::Key_Space, " ");
        // Expression 0.5 is 0x40, followed by C4's note-on and the sustain that space turned on.
        EXPECT_EQ(s.out(), (Messages{"B0 01 40", "90 3C 66", "B0 40 7F"}));
        path.take(s);
        EXPECT_EQ(s.out(path.port), path.heard);
        // After quitting there is no controller left to receive the releases.
        if (!s.controller) continue;
        // The key's own release, later, sends nothing more to the old port.
        s.release('q');
        s.key(QEvent::KeyRelease, Qt::Key_Space, " ");
        Messages later = s.out(path.port);
        // Removes control changes other than sustain-off (Bx 40 00), so this list catches late
        // note-offs and repeated sustain-offs alike.
        std::erase_if(later, [](const std::string& m) { return m.rfind("B", 0) == 0 && m.find(" 40 00") != 2; });
        EXPECT_EQ(later, Messages{});
    }
}

TEST(MidiOutControls, APortThatGoesIsCleanedWhenItReturns) {
    Screen s;
    Console console;
    s.start();
    s.choose("midi-out", "jack:synth:in");
    s.press('q');
    EXPECT_EQ(s.out("jack:synth:in"), (Messages{"90 3C 66"}));
    // The port disappears while C4 is still held.
    s.ports->unplug("jack:synth:in");
    s.rig.play(lido::MidiOutControls::kPortPollMs);
    EXPECT_TRUE(console.has("MIDI out: synth:in (JACK) went away"));
    // The choice survives while the port is away, and the port stays listed with an "(absent)"
    // label.
    EXPECT_EQ(s.doc.byId("midi-out").value(), "jack:synth:in");
    EXPECT_EQ(s.doc.byId("midi-out").optionText(s.doc.byId("midi-out").optionCount() - 1), "synth:in (JACK) (absent)");
    // The key is released while the port is gone, so no note-off for C4 can reach it.
    s.release('q');
    // The port comes back and is seen on the next poll.
    s.ports->present.push_back({"jack:synth:in", "synth:in (JACK)"});
    s.rig.play(lido::MidiOutControls::kPortPollMs);
    // Whatever it kept from before it went ends before anything new.
    EXPECT_EQ(s.out("jack:synth:in"), (Messages{"B0 40 00", "B0 7B 00"}));
    s.press('w');
    EXPECT_EQ(s.out("jack:synth:in"), (Messages{"90 3E 66"}));
}

TEST(MidiOutControls, PanicSilencesAllSixteenChannels) {
    Screen s;
    s.start();
    s.choose("midi-out", "virtual");
    // The held note goes out on channel 16, whose status nibble is F.
    s.choose("midi-out-channel", "16");
    s.press('q');
    s.out();
    s.click("panic-btn");
    const Messages sent = s.out();
    // Panic sends exactly this many messages.
    ASSERT_EQ(sent.size(), 33u);
    for (int channel = 0; channel < 16; ++channel) {
        char allOff[12];
        // Builds "B0 7B 00" through "BF 7B 00", one all-notes-off per channel. The 12-byte buffer
        // holds the 8 characters plus the terminating NUL.
        std::snprintf(allOff, sizeof allOff, "B%X 7B 00", channel);
        EXPECT_NE(std::find(sent.begin(), sent.end(), allOff), sent.end()) << allOff;
    }
    // The held C4 is also released on channel 16 (0x8F), at this exact position in the sequence.
    EXPECT_EQ(sent[30], "8F 3C 00");
}

TEST(MidiOutControls, SettingsComeBackOnTheNextRun) {
    QTemporaryDir settings;
    {
        Screen s(&settings);
        s.start();
        s.choose("midi-out", "jack:drums:in");
        s.choose("midi-out-channel", "10");
        s.choose("midi-out-control", "pitchbend");
        s.click("midi-out-14bit");
        s.click("local-sound");
        s.click("midi-out-looper");
        s.click("osc-out");
        s.doc.byId("osc-port").setValueAsUser("9123");
        s.doc.byId("osc-host").setValueAsUser("localhost");
    }
    // Not started yet: every value must already be restored before the start button is pressed.
    Screen s(&settings);
    const struct {
        const char* id;
        const char* value;
    } restored[] = {{"midi-out", "jack:drums:in"}, {"midi-out-channel", "10"}, {"midi-out-control", "pitchbend"},
                    {"osc-host", "localhost"}, {"osc-port", "9123"}};
    for (const auto& r : restored) EXPECT_EQ(s.doc.byId(r.id).value(), r.value) << r.id;
    for (const char* on : {"midi-out-14bit", "osc-out", "midi-out-keys"}) EXPECT_TRUE(s.doc.byId(on).isChecked()) << on;
    for (const char* off : {"local-sound", "midi-out-looper"}) EXPECT_FALSE(s.doc.byId(off).isChecked()) << off;
    // And they act: the restored port opens with the start, bend range first.
    s.start();
    s.rig.engine.setExpression(1.0);
    // Channel 10 is nibble 9. The messages select RPN 0,0 (pitch-bend range) with CC101/CC100, set
    // it to 2 semitones and 0 cents through CC6/CC38, and reset the RPN with 7F 7F. Expression 1.0
    // then becomes the highest bend, E9 7F 7F.
    EXPECT_EQ(s.out("jack:drums:in"),
              (Messages{"B9 65 00", "B9 64 00", "B9 06 02", "B9 26 00", "B9 65 7F", "B9 64 7F", "E9 7F 7F"}));
}

TEST(MidiOutControls, FourteenBitOnlyWhereMidiHasIt) {
    Screen s;
    for (const auto& [control, enabled] : std::vector<std::pair<const char*, bool>>{
             {"cc1", true}, {"cc2", true}, {"cc11", true}, {"cc74", false}, {"pitchbend", true}, {"pressure", false}}) {
        s.choose("midi-out-control", control);
        EXPECT_EQ(s.doc.byId("midi-out-14bit").isEnabled(), enabled) << control;
    }
}

// A listener on the loopback address, as a patch would be.
struct OscListener {
    // A null port makes liblo choose a free UDP port. A null path and typespec make the handler
    // receive every message.
    OscListener() {
        server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
        lo_server_add_method(server, nullptr, nullptr, &OscListener::handle, this);
    }
    ~OscListener() { lo_server_free(server); }
    // Turns each message into a single line: the path, the type tags, then each argument. Floats
    // are written to 4 significant digits, so 0.5 reads as "0.5".
    static int handle(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
        std::string line = std::string(path) + " " + types;
        for (int i = 0; i < argc; ++i) {
            if (types[i] == 'f') line += " " + QString::number(argv[i]->f, 'g', 4).toStdString();
            if (types[i] == 'i') line += " " + std::to_string(argv[i]->i);
            if (types[i] == 's') line += " " + std::string(&argv[i]->s);
        }
        static_cast<OscListener*>(self)->received.push_back(line);
        return 0;
    }
    Messages take() {
        // Receives until 20 ms pass with nothing arriving, then hands over everything collected
        // and clears it.
        while (lo_server_recv_noblock(server, 20) > 0) {
        }
        return std::exchange(received, {});
    }
    lo_server server;
    Messages received;
};

TEST(MidiOutControls, OscReachesAListenerAndSaysWhenTheHostIsUnknown) {
    Screen s;
    OscListener listener;
    Console console;
    s.start();
    // Points OSC at the listener's randomly chosen port before switching it on.
    s.doc.byId("osc-port").setValueAsUser(QString::number(lo_server_get_port(listener.server)));
    s.click("osc-out");
    EXPECT_TRUE(console.has(QString("OSC out: sending to 127.0.0.1:%1").arg(lo_server_get_port(listener.server))));
    s.rig.engine.setExpression(0.5);
    s.press('q');
    s.frames(1);
    s.release('q');
    // An expression message, then a note-on and a note-off, each carrying the note's name, its
    // number, and a velocity (0 for the release).
    EXPECT_EQ(listener.take(), (Messages{"/lidophone/expression f 0.5", "/lidophone/note sif C4 60 0.8",
                                         "/lidophone/note sif C4 60 0"}));

    // A name is looked up once, off the UI thread.
    s.doc.byId("osc-host").setValueAsUser("nosuchhost.invalid");
    QElapsedTimer waited;
    waited.start();
    // The lookup reports back through the event loop, so events are pumped here for up to 10 s
    // while waiting for the message.
    while (!console.has("cannot resolve") && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(console.has("OSC out: cannot resolve the host \"nosuchhost.invalid\""));
    s.rig.engine.setExpression(0.9);
    // While the host cannot be resolved, nothing reaches the listener.
    EXPECT_EQ(listener.take(), Messages{});

    s.doc.byId("osc-host").setValueAsUser("localhost");
    waited.restart();
    // Waits until the lookup of localhost has finished and sending has resumed.
    while (!s.midiOut().osc().sending() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    s.rig.engine.setExpression(0.1);
    EXPECT_EQ(listener.take(), (Messages{"/lidophone/expression f 0.1"}));

    // Switching OSC off stops the sends even though the host is known.
    s.click("osc-out");
    s.rig.engine.setExpression(0.3);
    EXPECT_EQ(listener.take(), Messages{});
}

}  // namespace
