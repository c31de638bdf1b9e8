// The game's own controls on the real screen: with a guitar song (whose amp
// and effects fill the right panel) loaded, playing and finished, START and
// STOP stay inside the window where a click reaches them, at the default
// window size and a small laptop's; long TRACK entries never widen the panel.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QScrollArea>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "app/AppController.h"
#include "app/PlayAlongControls.h"
#include "app/StoredSettings.h"
#include "audio/AudioRig.h"
#include "play/MidiBytes.h"
#include "ui/MainWindow.h"

namespace {

using lido::play::SongPlayer;

// A base class, so the application exists before any of Screen's members, since bases are
// constructed before members.
struct QtApp {
    QtApp() { lido::test::ensureApp(); }
};

// The order of members carries the dependencies: the settings directory comes before the store,
// the window before doc, and the controller before the reference to its player.
struct Screen : QtApp {
    lido::test::AudioRig rig{40};
    QTemporaryDir settingsDir;
    lido::StoredSettings stored{settingsDir.filePath("settings.ini")};
    lido::ui::MainWindow window;
    lido::ui::Document doc = window.document();
    lido::AppController controller{doc, rig.engine, rig.scheduler, stored};
    SongPlayer& player = controller.playAlong().player();

    // The tutorial has to be skipped before the window is resized and shown. Otherwise it lies
    // over the controls that the checks look at.
    void start(QSize size) {
        controller.startApplication();
        doc.byId("start-btn").click();
        ASSERT_TRUE(rig.engine.started);
        doc.byId("tutorial-skip").click();  // a first start opens the tutorial over everything
        rig.lockStep.emplace(rig.scheduler, *rig.offline);
        window.resize(size);
        window.show();
        settle();
    }
    // Display frames, then whatever the layout and the panels do about them.
    void settle(int frameCount = 2) {
        for (int i = 0; i < frameCount; ++i) {
            rig.lockStep->steps(1);
            for (int k = 0; k < 4; ++k) QCoreApplication::processEvents();
        }
    }
};

// Why a button cannot be clicked where it is drawn, or nothing when it can:
// its centre lies inside the window and inside every panel around it, and
// the topmost widget there is the button.
std::string unreachable(lido::ui::MainWindow& window, const char* id) {
    // The checks run in order, and the first one that fails is reported. The last check asks for
    // the deepest widget at the centre, which has to be the button itself.
    auto* button = qobject_cast<QAbstractButton*>(window.document().byId(id).widget());
    if (!button || !button->isVisible()) return std::string(id) + " is not shown";
    // The button's centre in window coordinates, which is where a click would land.
    const QPoint centre = button->mapTo(&window, button->rect().center());
    if (!window.rect().contains(centre)) return std::string(id) + " lies outside the window";
    for (QWidget* w = button->parentWidget(); w; w = w->parentWidget())
        if (auto* panel = qobject_cast<QScrollArea*>(w)) {
            // Each enclosing scroll area's visible viewport, mapped into window coordinates, must
            // contain the centre.
            const QRect view(panel->viewport()->mapTo(&window, QPoint(0, 0)), panel->viewport()->size());
            if (!view.contains(centre)) return std::string(id) + " is scrolled out of its panel";
        }
    if (QWidget* top = window.childAt(centre); top != button)
        return std::string(id) + " is covered by " + (top ? top->objectName().toStdString() + " (" +
                                                               top->metaObject()->className() + ")"
                                                         : std::string("nothing"));
    return {};
}

// Why an element is not wholly in sight, or nothing when it is.
std::string outOfSight(lido::ui::MainWindow& window, const char* id) {
    // Stricter than unreachable: the whole rectangle must be in sight, but being covered by
    // another widget is not checked.
    QWidget* widget = window.document().byId(id).widget();
    if (!widget || !widget->isVisible()) return std::string(id) + " is not shown";
    const QRect rect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    if (!window.rect().contains(rect)) return std::string(id) + " reaches out of the window";
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* panel = qobject_cast<QScrollArea*>(w)) {
            const QRect view(panel->viewport()->mapTo(&window, QPoint(0, 0)), panel->viewport()->size());
            if (!view.contains(rect)) return std::string(id) + " is scrolled (partly) out of its panel";
        }
    return {};
}

void saveShot(lido::ui::MainWindow& window, const QString& name) {
    // Screenshots are written under the current working directory, and the directory is created if
    // it is missing.
    const QString dir = QDir::current().filePath("screenshots");
    QDir().mkpath(dir);
    window.grab().save(dir + "/" + name + ".png");
}

TEST(PlayAlongLayout, StartAndStopStayReachableWithAGuitarSong) {
    // A fresh Screen is made for each size, so the two sizes share nothing.
    for (const QSize size : {QSize(1400, 900), QSize(1280, 720)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(tag.toStdString());
        Screen s;
        s.start(size);
        s.doc.byId("song-select").setValueAsUser("sweet-child-o-mine");
        s.settle();
        // This song shows the guitar's amp and effects, which is what makes the panel tall.
        ASSERT_FALSE(s.doc.byId("guitar-controls").hasClass("hidden"));
        saveShot(s.window, "guitar-song-loaded-" + tag);
        for (const char* id : {"song-start-btn", "song-stop-btn"}) EXPECT_EQ(unreachable(s.window, id), "") << "loaded";
        // At the window's own size every song control is in sight.
        if (size == QSize(1400, 900))
            for (const char* id : {"song-select", "song-input-mode", "song-info"})
                EXPECT_EQ(outOfSight(s.window, id), "") << "loaded";

        s.doc.byId("song-start-btn").click();
        // Advances a little over four beats, after which the player must be Playing.
        s.rig.lockStep->advance(4 * s.player.beatDuration + 100);
        s.settle();
        ASSERT_EQ(s.player.state, SongPlayer::State::Playing);
        ASSERT_FALSE(s.doc.byId("highway-canvas").hasClass("inactive"));
        saveShot(s.window, "guitar-song-playing-" + tag);
        for (const char* id : {"song-start-btn", "song-stop-btn"}) EXPECT_EQ(unreachable(s.window, id), "") << "playing";
        if (size == QSize(1400, 900))
            for (const char* id : {"song-select", "song-input-mode", "song-info"})
                EXPECT_EQ(outOfSight(s.window, id), "") << "playing";

        // Twenty more beats reach the end of the song.
        s.rig.lockStep->advance(20 * s.player.beatDuration);
        s.settle();
        ASSERT_EQ(s.player.state, SongPlayer::State::Finished);
        saveShot(s.window, "guitar-song-finished-" + tag);
        for (const char* id : {"song-start-btn", "song-stop-btn"}) EXPECT_EQ(unreachable(s.window, id), "") << "finished";
    }
}

// The tallest case: the guitar's amp and effects shown, and an imported
// file's TRACK selector under the rest.
TEST(PlayAlongLayout, AnImportedSongOnTheGuitarShowsEveryControlAtTheWindowsSize) {
    Screen s;
    s.start(QSize(1400, 900));
    s.doc.byId("song-select").setValueAsUser("seven-nation-army");  // the guitar, with its controls
    s.settle();
    QTemporaryDir dir;
    // Two named tracks: the lead on channel 0 cycles through pitches 64 to 68, and the bass on
    // channel 1 repeats 40.
    lido::test::MidiTrackBytes lead, bass;
    lead.name("Lead");
    bass.name("Bass");
    for (int i = 0; i < 16; ++i) {
        lead.on(0, 0, 64 + i % 5).off(96, 0, 64 + i % 5);
        bass.on(0, 1, 40).off(96, 1, 40);
    }
    const auto bytes = lido::test::midiFile(1, 96, {lead.end(), bass.end()});
    QFile file(dir.filePath("two-parts.mid"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    file.close();
    // The file loads in the background. The loop below polls up to 400 times, sleeping 5 ms and
    // settling between polls.
    s.controller.playAlong().openMidiFile(file.fileName());
    for (int i = 0; i < 400 && s.controller.playAlong().loading(); ++i) {
        QThread::msleep(5);
        s.settle(1);
    }
    ASSERT_FALSE(s.controller.playAlong().loading());
    s.settle();
    ASSERT_FALSE(s.doc.byId("guitar-controls").hasClass("hidden"));
    s.doc.byId("song-start-btn").click();
    s.rig.lockStep->advance(4 * s.player.beatDuration + 100);
    s.settle();
    ASSERT_EQ(s.player.state, SongPlayer::State::Playing);
    saveShot(s.window, "imported-song-on-guitar-playing-1400x900");
    // With the guitar controls and a TRACK row both present, every control must still be wholly in
    // sight at 1400x900.
    for (const char* id : {"song-select", "song-track", "song-input-mode", "song-start-btn", "song-stop-btn", "song-info",
                           "practice-mode", "song-tempo", "loop-from", "loop-to", "loop-ramp", "accompaniment-volume"})
        EXPECT_EQ(outOfSight(s.window, id), "");
    for (const char* id : {"song-start-btn", "song-stop-btn"}) EXPECT_EQ(unreachable(s.window, id), "");
}

// A file of sixteen parts on the guitar: the tune's controls stay in sight
// above the band's fifteen mutes, which the panel scrolls to.
TEST(PlayAlongLayout, ABandOfFifteenPartsKeepsTheSongControlsInSight) {
    Screen s;
    s.start(QSize(1400, 900));
    s.doc.byId("song-select").setValueAsUser("seven-nation-army");
    s.settle();
    QTemporaryDir dir;
    std::vector<lido::test::MidiTrackBytes> tracks(16);
    for (int t = 0; t < 16; ++t) {
        // Track 15 goes on channel 9, General MIDI's drum channel. Every other track uses its own
        // number as its channel.
        const int channel = t == 15 ? 9 : t;
        tracks[size_t(t)].name(t == 0 ? "Lead" : "Part " + std::to_string(t));
        // Eight notes per track: the lead cycles 64 to 66, and each other track cycles three
        // pitches starting at 40 plus its number.
        for (int i = 0; i < 8; ++i) tracks[size_t(t)].on(0, channel, (t == 0 ? 64 : 40 + t) + i % 3).off(96, channel, (t == 0 ? 64 : 40 + t) + i % 3);
        tracks[size_t(t)].end();
    }
    const auto bytes = lido::test::midiFile(1, 96, tracks);
    QFile file(dir.filePath("sixteen.mid"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    file.close();
    s.controller.playAlong().openMidiFile(file.fileName());
    for (int i = 0; i < 400 && s.controller.playAlong().loading(); ++i) {
        QThread::msleep(5);
        s.settle(1);
    }
    ASSERT_FALSE(s.controller.playAlong().loading());
    s.settle();
    // One mute button for each of the fifteen parts other than the lead.
    ASSERT_EQ(s.doc.byId("band-parts").widget()->findChildren<QAbstractButton*>().size(), 15);
    s.doc.byId("song-start-btn").click();
    s.rig.lockStep->advance(4 * s.player.beatDuration + 100);
    s.settle();
    saveShot(s.window, "fifteen-part-band-playing-1400x900");
    for (const char* id : {"song-select", "song-track", "song-input-mode", "practice-mode", "song-tempo", "loop-from",
                           "loop-to", "loop-ramp", "song-start-btn", "song-stop-btn", "song-info"})
        EXPECT_EQ(outOfSight(s.window, id), "");
    // loop-ramp is included because it sits lowest among the tune's controls, just above the
    // mutes.
    for (const char* id : {"song-start-btn", "song-stop-btn", "loop-ramp"}) EXPECT_EQ(unreachable(s.window, id), "");
}

TEST(PlayAlongLayout, LongTrackNamesNeverWidenThePanel) {
    Screen s;
    s.start(QSize(1400, 900));
    QWidget* panel = s.doc.byId("right-panel").widget();
    ASSERT_TRUE(panel);
    // The panel's width before the long entry is added.
    const int width = panel->width();
    lido::ui::Element track = s.doc.byId("song-track");
    // A 200-character label, far wider than the panel could show.
    track.addOption("0", QString(200, QChar('W')) + " (120 notes, C4\u2013C5)");
    track.setValue("0");
    // The rows are unhidden directly, so the selector is laid out without loading a song.
    s.doc.byId("song-track-row").removeClass("hidden");
    s.doc.byId("song-controls").removeClass("hidden");
    s.settle();
    EXPECT_EQ(panel->width(), width);
    auto* content = qobject_cast<QScrollArea*>(panel)->widget();
    // The scrolled content must fit the viewport's width, so nothing is pushed out at the side.
    EXPECT_LE(content->width(), qobject_cast<QScrollArea*>(panel)->viewport()->width()) << "nothing cut off at the side";
    // The selector's right edge, mapped into the panel, must not pass the panel's width.
    EXPECT_LE(track.widget()->mapTo(panel, QPoint(track.widget()->width(), 0)).x(), panel->width());
}

}  // namespace
