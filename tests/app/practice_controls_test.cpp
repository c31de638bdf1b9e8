// The practice tools on the screen: MODE, TEMPO, the loop's bars and ramp,
// an imported song's band controls, and the best score on the results
// screen, this session and the next.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>

#include "AppTestSupport.h"
#include "app/AppController.h"
#include "app/PlayAlongControls.h"
#include "app/PracticeControls.h"
#include "app/StoredSettings.h"
#include "audio/AudioRig.h"
#include "play/MidiBytes.h"
#include "play/SongCatalogue.h"
#include "ui/MainWindow.h"

namespace {

using lido::play::SongPlayer;
using State = SongPlayer::State;

// As a base class, QtApp is constructed before every member of Screen, so the application object
// exists before the rig, the window or any widget is made.
struct QtApp {
    QtApp() { lido::test::ensureApp(); }
};

// Screen keeps its settings under a caller-given folder, so a second Screen on the same folder
// reads what the first saved. Members build in declaration order: doc comes from window,
// controller needs rig, stored and doc, and player refers into controller, so this order must
// stay.
struct Screen : QtApp {
    explicit Screen(const QString& settingsFolder) : stored(settingsFolder + "/settings.ini") {}
    lido::test::AudioRig rig{90};
    lido::StoredSettings stored;
    lido::ui::MainWindow window;
    lido::ui::Document doc = window.document();
    lido::AppController controller{doc, rig.engine, rig.scheduler, stored};
    SongPlayer& player = controller.playAlong().player();

    // The engine starts only on the start-btn click; the lock-step over the scheduler and the
    // offline render is built after that. frames, ms and runToBeat all use lockStep, so start must
    // come first.
    void start() {
        controller.startApplication();
        doc.byId("start-btn").click();
        ASSERT_TRUE(rig.engine.started);
        rig.lockStep.emplace(rig.scheduler, *rig.offline);
        rig.lockStep->steps(1);
    }
    void frames(int n) { rig.lockStep->steps(n); }
    void choose(const char* id, const char* value) { doc.byId(id).setValueAsUser(QString(value)); }
    // This steps one frame at a time and never returns if the song clock stops short of the beat,
    // as it does while wait mode holds.
    void runToBeat(double beat) {
        while (player.songBeat() < beat) frames(1);
    }
    // This advances the clock by milliseconds rather than by frames.
    void ms(double ms) { rig.lockStep->advance(ms); }
    // Plays the chart's notes on time, all of them or only the first `count`,
    // and runs to the results.
    void playThrough(size_t count = size_t(-1)) {
        // notes is a copy of the chart, so the loop runs over a fixed list. count defaults to
        // size_t(-1), which means every note; playThrough(0) presses nothing. Each note is pressed
        // and released at once when the song beat reaches its time.
        doc.byId("song-start-btn").click();
        const auto notes = player.song()->notes;
        for (size_t i = 0; i < notes.size() && i < count; ++i) {
            runToBeat(notes[i].time);
            controller.handleNoteOn(notes[i].note, 0.8);
            controller.handleNoteOff(notes[i].note);
        }
        while (player.state != State::Finished) frames(10);
        // One more frame after Finished lets the results screen, including the best score, update.
        frames(1);
    }
    // This waits for both the song file and the band to be read. Reading runs on another thread in
    // real time, so it sleeps 5 ms between frames and gives up after 20 seconds of wall time.
    void waitForLoad() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto& playAlong = controller.playAlong();
        while ((playAlong.loading() || playAlong.practice().bandLoading()) && std::chrono::steady_clock::now() < until) {
            QThread::msleep(5);
            frames(1);
        }
        ASSERT_FALSE(playAlong.loading());
        ASSERT_FALSE(playAlong.practice().bandLoading());
    }
};

QStringList optionValues(lido::ui::Element select) {
    QStringList values;
    for (int i = 0; i < select.optionCount(); ++i) values << select.optionValue(i);
    return values;
}

// The 26 tempo options run from 25 to 150 percent, and 100 is the default.
TEST(PracticeControls, ModeTempoAndLoopControlsDriveThePlayer) {
    QTemporaryDir dir;
    Screen s(dir.path());
    s.start();
    EXPECT_EQ(optionValues(s.doc.byId("practice-mode")), (QStringList{"play", "wait"}));
    EXPECT_EQ(s.doc.byId("practice-mode").value(), "play");
    const QStringList tempos = optionValues(s.doc.byId("song-tempo"));
    ASSERT_EQ(tempos.size(), 26);
    EXPECT_EQ(tempos.front(), "25");
    EXPECT_EQ(tempos.back(), "150");
    EXPECT_EQ(s.doc.byId("song-tempo").value(), "100");

    // 48 beats make 12 bars, so loop-from has 13 options: the empty "no loop" entry first, then
    // bars 1 to 12.
    s.choose("song-select", "twinkle-twinkle");  // 48 beats: 12 bars of 4/4
    const QStringList bars = optionValues(s.doc.byId("loop-from"));
    ASSERT_EQ(bars.size(), 13);
    EXPECT_EQ(bars.front(), "") << "no loop";
    EXPECT_EQ(bars.back(), "12");
    EXPECT_TRUE(s.doc.byId("band-controls").hasClass("hidden")) << "a built-in song has no band";

    s.choose("song-tempo", "60");
    EXPECT_EQ(s.player.tempo(), 60);
    EXPECT_EQ(s.doc.byId("song-info").text(), "Traditional // EASY // 100 BPM // TEMPO 60%");
    s.choose("practice-mode", "wait");
    EXPECT_TRUE(s.player.waitMode());

    // A start bar alone loops that bar; an end before the start pulls it along.
    s.choose("loop-from", "3");
    EXPECT_EQ(s.doc.byId("loop-to").value(), "3");
    EXPECT_EQ(s.player.loopBars(), (std::pair{3, 3}));
    s.choose("loop-to", "5");
    EXPECT_EQ(s.player.loopBars(), (std::pair{3, 5}));
    s.choose("loop-to", "2");
    EXPECT_EQ(s.doc.byId("loop-from").value(), "2");
    EXPECT_EQ(s.player.loopBars(), (std::pair{2, 2}));
    // An empty end bar clears the loop, and loopBars() then tests false.
    s.choose("loop-to", "");
    EXPECT_FALSE(s.player.loopBars());

    s.doc.byId("loop-ramp").click();
    EXPECT_TRUE(s.player.loopRamp);
    EXPECT_TRUE(s.doc.byId("loop-ramp").hasClass("active"));
    s.doc.byId("loop-ramp").click();
    EXPECT_FALSE(s.player.loopRamp);

    // Another song: the loop's bars are its own, the tempo and mode stay.
    s.choose("loop-from", "4");
    // Changing the song resets the loop's bars to empty but keeps the tempo and the practice mode.
    s.choose("song-select", "ode-to-joy");
    EXPECT_EQ(s.doc.byId("loop-from").value(), "");
    EXPECT_FALSE(s.player.loopBars());
    EXPECT_EQ(s.player.tempo(), 60);
    EXPECT_EQ(s.doc.byId("song-info").text(), "Ludwig van Beethoven // EASY // 108 BPM // TEMPO 60%");
}

TEST(PracticeControls, WaitModeHearsWhenAChordsKeysGoUp) {
    // phantom-of-the-opera holds a chord D3 A3 D4 at beat 11.
    QTemporaryDir dir;
    Screen s(dir.path());
    s.start();
    s.choose("song-select", "phantom-of-the-opera");
    s.choose("song-input-mode", "autoplay");
    s.choose("practice-mode", "wait");
    s.doc.byId("song-start-btn").click();
    // Autoplay carries the song to beat 10.5, and switching to keyboard then leaves the chord at
    // beat 11 to be played by hand.
    s.runToBeat(10.5);
    s.choose("song-input-mode", "keyboard");  // the chord by hand
    // After 1.5 seconds the song beat must sit at exactly 11, because wait mode holds the clock
    // until the chord is played.
    s.ms(1500);
    ASSERT_TRUE(s.player.holding());
    ASSERT_NEAR(s.player.songBeat(), 11, 1e-9);
    s.controller.handleNoteOn("D3", 0.8);
    s.controller.handleNoteOff("D3");  // let go, and long before the others
    s.ms(1000);
    s.controller.handleNoteOn("A3", 0.8);
    s.controller.handleNoteOn("D4", 0.8);
    s.frames(2);
    EXPECT_TRUE(s.player.holding()) << "D3 went up a second ago";
    // Pressing D3 again, while A3 and D4 are still down, completes the chord and releases the
    // hold.
    s.controller.handleNoteOn("D3", 0.8);
    s.frames(2);
    EXPECT_FALSE(s.player.holding());
    EXPECT_GT(s.player.songBeat(), 11);
}

TEST(PracticeControls, TheBestScoreIsShownAfterARunAndFoundTheNextSession) {
    QTemporaryDir dir;
    long best = 0;
    {
        Screen s(dir.path());
        s.start();
        s.choose("song-select", "mary-had-a-little-lamb");
        lido::ui::Element shown = s.doc.byId("best-score");
        s.playThrough();
        EXPECT_FALSE(shown.hasClass("hidden"));
        EXPECT_EQ(shown.text(), "NEW BEST!");
        // The score of this first, fully hit run becomes the best score that the later checks
        // compare against.
        best = s.player.shownScore();
        ASSERT_GT(best, 0);
        // A worse run shows the best kept.
        s.playThrough(10);
        // The kept best line shows the date of the run, which is today.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        EXPECT_EQ(shown.text(), QStringLiteral("BEST: %1 \u00b7 100% \u00b7 S \u00b7 %2").arg(best).arg(today));
        s.doc.byId("song-stop-btn").click();
        s.frames(1);
        EXPECT_TRUE(shown.hasClass("hidden"));
        // Autoplay is no one's run, nor one that turns to it on the way; the
        // best of the way it began shows.
        s.choose("song-input-mode", "autoplay");
        s.playThrough(0);
        EXPECT_EQ(shown.text(), "THIS RUN IS NOT KEPT");
        s.choose("song-input-mode", "keyboard");
        s.doc.byId("song-start-btn").click();
        s.runToBeat(1);
        s.choose("song-input-mode", "autoplay");
        while (s.player.state != State::Finished) s.frames(10);
        s.frames(1);
        EXPECT_EQ(shown.text(),
                  QStringLiteral("BEST: %1 \u00b7 100% \u00b7 S \u00b7 %2\nTHIS RUN IS NOT KEPT").arg(best).arg(today));
    }
    // The first Screen is destroyed when its block ends, and by then the best scores must be on
    // disk in the shared folder.
    ASSERT_TRUE(QFile::exists(dir.filePath("best-scores.json")));
    // The next session, at another tempo: a way of playing of its own.
    Screen s(dir.path());
    s.start();
    s.choose("song-select", "mary-had-a-little-lamb");
    // A tempo of 50% counts as a way of playing of its own, so even ten hit notes make a new best.
    s.choose("song-tempo", "50");
    s.playThrough(10);
    EXPECT_EQ(s.doc.byId("best-score").text(), "NEW BEST!");
    // Back at 100%, the first session's best is found again and the ten-note run does not replace
    // it.
    s.choose("song-tempo", "100");
    s.playThrough(10);
    EXPECT_TRUE(s.doc.byId("best-score").text().startsWith(QStringLiteral("BEST: %1 ").arg(best)))
        << s.doc.byId("best-score").text().toStdString();
}

TEST(PracticeControls, AnImportedSongsBandHasALevelAndAMutePerPart) {
    QTemporaryDir dir;
    Screen s(dir.path());
    s.start();
    // The melody is on channel 0, the bass on channel 1 and an unnamed kit on channel 9. Only the
    // bass and the kit become band parts, and the kit is listed as Drums.
    lido::test::MidiTrackBytes tune, bass, kit;
    tune.name("Tune").on(0, 0, 72).off(96, 0, 72).on(0, 0, 74).off(96, 0, 74);
    bass.name("Bass").on(0, 1, 40).off(192, 1, 40);
    kit.on(0, 9, 36).off(96, 9, 36);
    const auto bytes = lido::test::midiFile(1, 96, {tune.end(), bass.end(), kit.end()});
    QFile file(dir.filePath("band.mid"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    // Closing flushes the written bytes before the file is opened for reading.
    file.close();
    s.controller.playAlong().openMidiFile(file.fileName());
    s.waitForLoad();
    EXPECT_FALSE(s.doc.byId("band-controls").hasClass("hidden"));
    QStringList parts;
    for (QWidget* chip : s.doc.byId("band-parts").widget()->findChildren<QWidget*>())
        parts << lido::ui::Element(chip).text();
    EXPECT_EQ(parts, (QStringList{"Bass", "Drums"}));
    EXPECT_TRUE(s.controller.playAlong().practice().band().ready());

    // The chip at index 1 is Drums, which matches band part 1 checked by muted(1).
    lido::ui::Element drums(s.doc.byId("band-parts").widget()->findChildren<QWidget*>()[1]);
    drums.click();
    EXPECT_TRUE(drums.hasClass("muted"));
    EXPECT_TRUE(s.controller.playAlong().practice().band().muted(1));
    drums.click();
    EXPECT_FALSE(s.controller.playAlong().practice().band().muted(1));

    // Setting the value as the user does updates the number shown beside the slider.
    s.doc.byId("accompaniment-volume").setValueAsUser("40");
    EXPECT_EQ(s.doc.byId("accompaniment-volume-val").text(), "40");
}

}  // namespace
