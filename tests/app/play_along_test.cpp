// The play-along game on the screen: song selection, the routing of notes
// while a song plays, and the highway shown by the display loop.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QWindow>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>

#include <sys/stat.h>

#include "AppTestSupport.h"
#include "app/AppController.h"
#include "app/PlayAlongControls.h"
#include "app/StoredSettings.h"
#include "audio/AudioRig.h"
#include "audio/Harmonium.h"
#include "input/InputController.h"
#include "play/MidiBytes.h"
#include "record/Looper.h"
#include "app/RecordingControls.h"
#include "ui/CanvasWidget.h"
#include "ui/MainWindow.h"

namespace {

using lido::AppController;
using lido::play::SongPlayer;

struct QtApp {
    QtApp() { lido::test::ensureApp(); }
};

struct Screen : QtApp {
    lido::test::AudioRig rig{40};
    QTemporaryDir settingsDir;
    lido::StoredSettings stored{settingsDir.filePath("settings.ini")};
    lido::ui::MainWindow window;
    lido::ui::Document doc = window.document();
    AppController controller{doc, rig.engine, rig.scheduler, stored};
    SongPlayer& player = controller.playAlong().player();

    void start() {
        controller.startApplication();
        doc.byId("start-btn").click();
        ASSERT_TRUE(rig.engine.started);
        rig.lockStep.emplace(rig.scheduler, *rig.offline);
        rig.lockStep->steps(1);
    }
    void frames(int n) { rig.lockStep->steps(n); }
    void choose(const char* id, const char* value) { doc.byId(id).setValueAsUser(QString(value)); }
    // Frames until the song clock reaches the beat.
    void runToBeat(double beat) {
        while (player.songBeat() < beat) frames(1);
    }
    // Moves the clock to `ms` after (negative: before) the song's beat 0.
    void toBeatZero(double ms) { rig.lockStep->advance(player.startTime + ms - rig.scheduler.monotonicMs()); }
    // Frames until a file being read is ready (the reading runs on a thread
    // of its own, in real time).
    void waitForLoad() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (controller.playAlong().loading() && std::chrono::steady_clock::now() < until) {
            QThread::msleep(5);
            frames(2);
        }
        ASSERT_FALSE(controller.playAlong().loading()) << "the file is still being read";
    }
    size_t voices() const {
        auto* h = dynamic_cast<lido::Harmonium*>(controller.currentInstrument());
        return h ? h->voices.size() : 0;
    }
    bool sounding(const char* note) const {
        auto* h = dynamic_cast<lido::Harmonium*>(controller.currentInstrument());
        return h && h->voices.contains(note);
    }
};

TEST(PlayAlong, ChoosingASongSetsInstrumentModeAndGuitarSettings) {
    Screen s;
    s.start();
    EXPECT_TRUE(s.doc.byId("song-controls").hasClass("hidden"));
    s.choose("song-select", "doom-e1m1");
    EXPECT_FALSE(s.doc.byId("song-controls").hasClass("hidden"));
    EXPECT_TRUE(s.doc.byId("song-track-row").hasClass("hidden"));
    EXPECT_EQ(s.doc.byId("song-info").text(), "Bobby Prince / DOOM // HARD // 166 BPM");
    EXPECT_EQ(s.doc.byId("status-instrument").text(), "GUITAR");
    EXPECT_EQ(s.doc.byId("expression-mode").value(), "chaos");
    EXPECT_EQ(s.doc.byId("amp-type").value(), "highgain");
    EXPECT_EQ(s.doc.byId("fx-chorus").value(), "off");
    EXPECT_EQ(s.doc.byId("fx-delay").value(), "short");
    EXPECT_EQ(s.player.totalNotes, 49);

    s.choose("song-select", "twinkle-twinkle");
    EXPECT_EQ(s.doc.byId("song-info").text(), "Traditional // EASY // 100 BPM");
    EXPECT_EQ(s.doc.byId("status-instrument").text(), "PIANO");
    EXPECT_EQ(s.doc.byId("expression-mode").value(), "pitch");

    s.choose("song-select", "");
    EXPECT_TRUE(s.doc.byId("song-controls").hasClass("hidden"));
    EXPECT_TRUE(s.player.hasSong()) << "the last song stays loaded but idle";
    EXPECT_EQ(s.player.state, SongPlayer::State::Idle);
}

TEST(PlayAlong, KeysGoToTheGameOnlyWhileTheSongPlays) {
    Screen s;
    s.start();
    s.choose("song-select", "ode-to-joy");  // harmonium; E4 at beat 0
    s.doc.byId("song-start-btn").click();
    s.frames(2);
    ASSERT_EQ(s.player.state, SongPlayer::State::Countdown);
    // During the count-in keys play as usual.
    s.controller.handleNoteOn("C4", 0.8);
    EXPECT_TRUE(s.sounding("C4"));
    s.controller.handleNoteOff("C4");
    EXPECT_FALSE(s.sounding("C4"));

    s.runToBeat(0);
    ASSERT_EQ(s.player.state, SongPlayer::State::Playing);
    s.controller.handleNoteOn("A4", 0.8);  // not in the chart: silent, but held and named
    EXPECT_EQ(s.voices(), 0u);
    EXPECT_EQ(s.controller.heldNotes(), std::vector<std::string>{"A4"});
    s.controller.handleNoteOff("A4");
    s.controller.handleNoteOn("E4", 0.8);  // a hit: sounds through the song player
    EXPECT_TRUE(s.sounding("E4"));
    EXPECT_EQ(s.player.noteStates[0].grade, "PERFECT");
    EXPECT_EQ(s.doc.byId("chord-display").text().isEmpty(), false);

    // Lid mode: any key only holds the lid key; nothing sounds from the key itself.
    s.choose("song-input-mode", "lid");
    s.controller.handleNoteOn("C3", 0.8);
    EXPECT_TRUE(s.player.lidKeyHeld);
    EXPECT_FALSE(s.sounding("C3"));
    s.controller.handleNoteOff("C3");
    EXPECT_FALSE(s.player.lidKeyHeld);
}

TEST(PlayAlong, HighwayShowsWhileASongRunsAndAnotherSelectionStopsIt) {
    Screen s;
    s.start();
    lido::ui::Element highway = s.doc.byId("highway-canvas");
    EXPECT_TRUE(highway.hasClass("inactive"));
    s.choose("song-select", "ode-to-joy");
    s.choose("song-input-mode", "autoplay");
    s.doc.byId("song-start-btn").click();
    s.frames(1);
    EXPECT_FALSE(highway.hasClass("inactive"));
    auto* canvas = highway.as<lido::ui::CanvasWidget>();
    EXPECT_EQ(canvas->drawingSize(), canvas->clientSize());

    s.runToBeat(0.5);
    EXPECT_TRUE(s.sounding("E4")) << "autoplay hit the first note";
    EXPECT_EQ(s.player.soundingHitNotes(), 1u);

    s.choose("song-select", "phantom-of-the-opera");
    EXPECT_EQ(s.player.state, SongPlayer::State::Idle);
    EXPECT_EQ(s.player.soundingHitNotes(), 0u);
    EXPECT_EQ(s.voices(), 0u);
    s.frames(1);
    EXPECT_TRUE(highway.hasClass("inactive"));
    EXPECT_EQ(s.doc.byId("song-input-mode").value(), "autoplay") << "the input mode lasts across songs";
}

// The first note lies right at the end of the count-in: a press inside its
// hit window is graded against it from either side, with keys and with the
// lid; the key's own note never sounds instead.
TEST(PlayAlong, TheFirstNoteCanBeHitFromEitherSideOfTheCountInsEnd) {
    struct Case {
        const char* mode;
        double offsetMs;
        const char* grade;  // keyboard mode: exact; lid mode: any hit
    } cases[] = {
        {"keyboard", -100, "GREAT"}, {"keyboard", 0, "PERFECT"}, {"keyboard", 100, "GREAT"},
        {"lid", -100, nullptr},      {"lid", 0, nullptr},        {"lid", 100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.offsetMs));
        Screen s;
        s.start();
        s.choose("song-select", "ode-to-joy");  // E4 at beat 0, lanes C4 D4 E4 F4 G4
        s.choose("song-input-mode", c.mode);
        s.rig.engine.setExpression(0.5);  // the lid points at E4's lane
        s.doc.byId("song-start-btn").click();
        s.toBeatZero(c.offsetMs);
        s.controller.handleNoteOn(std::string(c.mode) == "lid" ? "C3" : "E4", 0.8);
        s.frames(1);
        EXPECT_TRUE(s.player.noteStates[0].hit);
        if (c.grade) {
            EXPECT_EQ(s.player.noteStates[0].grade, c.grade);
        }
        EXPECT_TRUE(s.sounding("E4")) << "the chart's note sounds";
        EXPECT_FALSE(s.sounding("C3")) << "the key's own note does not";
        EXPECT_EQ(s.player.misses, 0);
    }
}

// Grades come from when the key or MIDI note was played, not from when a
// busy UI thread got round to it.
TEST(PlayAlong, GradesTakeThePressFromTheInputEventsOwnTime) {
    Screen s;
    s.start();
    s.window.show();
    s.choose("song-select", "ode-to-joy");
    s.doc.byId("song-start-btn").click();
    // The window system's clock runs apart from ours; a first event, handled
    // at once, shows by how much.
    const double origin = s.rig.scheduler.monotonicMs();
    const quint64 stampOrigin = 5000000;
    auto key = [&](QEvent::Type type, double madeAtMs) {
        QKeyEvent event(type, Qt::Key_E, Qt::NoModifier, "e");
        event.setTimestamp(stampOrigin + quint64(std::lround(madeAtMs - origin)));
        QCoreApplication::sendEvent(s.window.windowHandle(), &event);
    };
    key(QEvent::KeyPress, origin);
    key(QEvent::KeyRelease, origin);
    ASSERT_EQ(s.player.state, SongPlayer::State::Countdown);

    // E4 played on beat 0, handled 120 ms later.
    const double beatZero = s.player.startTime;
    s.toBeatZero(120);
    key(QEvent::KeyPress, beatZero);
    ASSERT_TRUE(s.player.noteStates[0].hit);
    EXPECT_EQ(s.player.noteStates[0].grade, "PERFECT");
    key(QEvent::KeyRelease, beatZero + 130);

    // The second E4 (beat 1) from MIDI, 120 ms in the inbox.
    s.toBeatZero(s.player.beatDuration + 120);
    const uint8_t noteOn[] = {0x90, 64, 100};
    s.controller.input()->handleMidiMessage(noteOn, 3, 120);
    ASSERT_TRUE(s.player.noteStates[1].hit);
    EXPECT_EQ(s.player.noteStates[1].grade, "PERFECT");
}

// In lid mode every release whose press reached the instrument reaches it
// (and the looper) too; a key counts as held while any key is down; STOP
// and the song's end let go.
TEST(PlayAlong, LidModeLetsGo) {
    struct Case {
        const char* what;
        std::function<void(Screen&)> act;
        bool keyHeld;        // the lid key afterwards
        bool c3Sounding;     // the note C3 on the instrument afterwards
    };
    const Case cases[] = {
        {"pressed in the count-in, released in play",
         [](Screen& s) {
             s.toBeatZero(-500);
             s.controller.handleNoteOn("C3", 0.8);
             EXPECT_TRUE(s.sounding("C3"));
             s.toBeatZero(300);
             ASSERT_EQ(s.player.state, SongPlayer::State::Playing);
             s.controller.handleNoteOff("C3");
         },
         false, false},
        {"two keys held, one released",
         [](Screen& s) {
             s.toBeatZero(300);
             s.controller.handleNoteOn("C3", 0.8);
             s.controller.handleNoteOn("D3", 0.8);
             s.controller.handleNoteOff("C3");
         },
         true, false},
        {"both released",
         [](Screen& s) {
             s.toBeatZero(300);
             s.controller.handleNoteOn("C3", 0.8);
             s.controller.handleNoteOn("D3", 0.8);
             s.controller.handleNoteOff("D3");
             s.controller.handleNoteOff("C3");
         },
         false, false},
        {"held through STOP",
         [](Screen& s) {
             s.toBeatZero(300);
             s.controller.handleNoteOn("C3", 0.8);
             s.doc.byId("song-stop-btn").click();
         },
         false, false},
        {"held to the song's end",
         [](Screen& s) {
             s.toBeatZero(300);
             s.controller.handleNoteOn("C3", 0.8);
             s.rig.lockStep->advance(36 * s.player.beatDuration);
             s.frames(1);
             ASSERT_EQ(s.player.state, SongPlayer::State::Finished);
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        s.start();
        s.choose("song-select", "ode-to-joy");
        s.choose("song-input-mode", "lid");
        s.doc.byId("song-start-btn").click();
        c.act(s);
        EXPECT_EQ(s.player.lidKeyHeld, c.keyHeld);
        EXPECT_EQ(s.sounding("C3"), c.c3Sounding);
    }
}

TEST(PlayAlong, TheLooperGetsTheReleaseOfANotePressedInTheCountIn) {
    Screen s;
    s.start();
    s.choose("song-select", "ode-to-joy");
    s.choose("song-input-mode", "lid");
    s.doc.byId("rec-btn").click();
    s.doc.byId("song-start-btn").click();
    s.toBeatZero(-500);
    s.controller.handleNoteOn("C3", 0.8);
    s.toBeatZero(300);
    s.controller.handleNoteOff("C3");
    s.doc.byId("stop-btn").click();
    const auto& tracks = s.controller.recording().looper().tracks;
    ASSERT_EQ(tracks.size(), 1u);
    std::vector<std::string> events;
    for (const auto& e : tracks[0].events)
        events.push_back((e.type == lido::LoopEvent::Type::NoteOn ? "on " : "off ") + e.note);
    EXPECT_EQ(events, (std::vector<std::string>{"on C3", "off C3"}));
}

// A dense chart costs what its notes near the clock cost: autoplay of 20 000
// notes all on beat 0 hits them all in a frame or two.
TEST(PlayAlong, ADenseChartPlaysInTime) {
    lido::play::Song dense;
    dense.id = "dense";
    dense.bpm = 120;
    for (int i = 0; i < 20000; ++i) dense.notes.push_back({0, i % 2 ? "C4" : "E4", 0.5});
    lido::VirtualScheduler scheduler;
    int sounded = 0;
    SongPlayer player(scheduler, [&](const std::string&, double) { ++sounded; }, nullptr);
    player.load(dense);
    player.inputMode = "autoplay";
    player.start();
    scheduler.advance(4 * player.beatDuration);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 3; ++frame) {
        player.update();
        scheduler.advance(1000.0 / 60);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(player.hits, 20000);
    EXPECT_EQ(sounded, 20000);
    EXPECT_LT(seconds, 0.5);
}

// A file of notes stacked on one key, about `megabytes` long.
std::vector<uint8_t> stackedNotesFile(double megabytes) {
    lido::test::MidiTrackBytes t;
    const size_t half = size_t(megabytes * 1e6 / 2);
    t.on(0, 0, 60);
    while (t.bytes.size() < half) t.event(0, {60, 100});
    while (t.bytes.size() < 2 * half) t.event(1, {60, 0});
    return lido::test::midiFile(0, 96, {t.end()});
}

void writeFile(const QString& path, const std::vector<uint8_t>& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

std::vector<uint8_t> smallTune() {
    lido::test::MidiTrackBytes t;
    t.name("Tune").on(0, 0, 60).off(96, 0, 60).on(0, 0, 64).off(96, 0, 64);
    return lido::test::midiFile(0, 96, {t.end()});
}

// The text of the option a selector shows.
QString shown(const lido::ui::Element& select) {
    for (int i = 0; i < select.optionCount(); ++i)
        if (select.optionValue(i) == select.value()) return select.optionText(i);
    return {};
}

int optionsNamed(const lido::ui::Element& select, const QString& text) {
    int n = 0;
    for (int i = 0; i < select.optionCount(); ++i) n += select.optionText(i) == text;
    return n;
}

TEST(PlayAlong, FilesAreReadOffTheUiThreadAndTheNextChoiceReplacesThem) {
    Screen s;
    s.start();
    QTemporaryDir dir;
    writeFile(dir.filePath("big.mid"), stackedNotesFile(8));
    writeFile(dir.filePath("small.mid"), smallTune());
    lido::ui::Element select = s.doc.byId("song-select");

    s.controller.playAlong().openMidiFile(dir.filePath("big.mid"));
    EXPECT_EQ(s.doc.byId("song-info").text(), "LOADING...");
    EXPECT_FALSE(s.doc.byId("song-controls").hasClass("hidden"));
    s.controller.playAlong().openMidiFile(dir.filePath("small.mid"));
    s.waitForLoad();
    EXPECT_EQ(shown(select), "small.mid");
    EXPECT_EQ(s.doc.byId("song-info").text(), "small.mid // MEDIUM // 120 BPM");
    EXPECT_EQ(optionsNamed(select, "big.mid"), 0) << "the replaced file never became a song";
    EXPECT_EQ(s.player.totalNotes, 2);

    // A catalogue song chosen while a file is read replaces it too.
    s.controller.playAlong().openMidiFile(dir.filePath("big.mid"));
    s.choose("song-select", "twinkle-twinkle");
    EXPECT_FALSE(s.controller.playAlong().loading());
    for (int i = 0; i < 20; ++i) {
        QThread::msleep(5);
        s.frames(1);
    }
    EXPECT_EQ(s.doc.byId("song-info").text(), "Traditional // EASY // 100 BPM");
    EXPECT_EQ(optionsNamed(select, "big.mid"), 0);
}

TEST(PlayAlong, AFileOpenedTwiceIsListedOnce) {
    Screen s;
    s.start();
    QTemporaryDir dir;
    writeFile(dir.filePath("tune.mid"), smallTune());
    ASSERT_TRUE(QFile::link(dir.filePath("tune.mid"), dir.filePath("link.mid")));
    lido::ui::Element select = s.doc.byId("song-select");
    for (const char* name : {"tune.mid", "tune.mid", "link.mid"}) {
        s.controller.playAlong().openMidiFile(dir.filePath(name));
        s.waitForLoad();
    }
    EXPECT_EQ(optionsNamed(select, "tune.mid") + optionsNamed(select, "link.mid"), 1);
    EXPECT_EQ(s.player.totalNotes, 2);
}

TEST(PlayAlong, WhatIsNoFileSaysWhatItIs) {
    Screen s;
    s.start();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.mid"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.mid")).constData(), 0600), 0);
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {
        {"missing.mid", "CANNOT READ missing.mid: no such file"},
        {"folder.mid", "CANNOT READ folder.mid: a folder, not a file"},
        {"pipe.mid", "CANNOT READ pipe.mid: a named pipe, not a file"},
    };
    for (const Case& c : cases) {
        s.controller.playAlong().openMidiFile(dir.filePath(c.name));
        s.waitForLoad();
        EXPECT_EQ(s.doc.byId("song-info").text(), c.says);
        EXPECT_EQ(shown(s.doc.byId("song-select")), "Free Play") << "nothing else changes";
    }
}

// Only the song being played stays in memory: files read before are kept
// as the paths that read them again.
TEST(PlayAlong, ReadFilesAreLetGo) {
    Screen s;
    s.start();
    QTemporaryDir dir;
    const auto bytes = stackedNotesFile(4);
    double afterFirst = 0;
    for (int i = 0; i < 6; ++i) {
        const QString path = dir.filePath(QStringLiteral("drop%1.mid").arg(i));
        writeFile(path, bytes);
        s.controller.playAlong().openMidiFile(path);
        s.waitForLoad();
        ASSERT_EQ(s.player.totalNotes, int(s.player.song()->notes.size()));
        if (i == 0) afterFirst = lido::test::residentMiB();
    }
    const double growth = lido::test::residentMiB() - afterFirst;
    RecordProperty("rss_growth_mib", std::to_string(growth));
    // One file's song alone is some 70 MiB here; five more kept would be 350.
    EXPECT_LT(growth, 40) << "MiB after five more files of " << bytes.size() << " bytes";
}

}  // namespace

