// The play-along game on the screen: song selection, the routing of notes
// while a song plays, and the highway shown by the display loop.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "app/AppController.h"
#include "app/PlayAlongControls.h"
#include "app/StoredSettings.h"
#include "audio/AudioRig.h"
#include "audio/Harmonium.h"
#include "ui/CanvasWidget.h"
#include "ui/MainWindow.h"

namespace {

using lido::AppController;
using lido::play::SongPlayer;

struct QtApp {
    QtApp() { lido::test::ensureApp(); }
};

struct Screen : QtApp {
    lido::test::AudioRig rig{20};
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

}  // namespace
