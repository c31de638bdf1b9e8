// The looper and the export on the real screen (offscreen): transport
// buttons, chips and readouts, replay through the looper's own instruments,
// and an export of the loop decoded back from the download folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <thread>

#include "AppTestSupport.h"
#include "app/AppController.h"
#include "app/RecordingControls.h"
#include "app/StoredSettings.h"
#include "audio/AudioRig.h"
#include "record/DecodedAudio.h"
#include "ui/MainWindow.h"

namespace {

using lido::AppController;
using lido::Looper;
using lido::test::AudioRig;

// 2026-03-05T14:07:09.123Z
constexpr double kFixedClockMs = 1772719629123.0;

double rms(const float* x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

double onsetOf(const lido::test::DecodedAudio& a, double hz, double from, double to) {
    from = std::max(from, 0.0);
    double peak = 0;
    for (double t = from; t < to; t += 0.01) peak = std::max(peak, lido::test::toneLevel(a, hz, t, t + 0.01));
    for (double t = from; t < to; t += 0.01)
        if (lido::test::toneLevel(a, hz, t, t + 0.01) > peak / 2) return t;
    return -1;
}

struct Downloads {
    QTemporaryDir dir;
    Downloads() {
        lido::test::ensureApp();
        qputenv("LIDOPHONE_DOWNLOAD_DIR", dir.path().toUtf8());
    }
};

struct Screen : Downloads {
    AudioRig rig{20};
    QTemporaryDir settingsDir;
    lido::StoredSettings stored{settingsDir.filePath("settings.ini")};
    lido::ui::MainWindow window;
    lido::ui::Document doc = window.document();
    AppController controller{doc, rig.engine, rig.scheduler, stored};
    lido::RecordingControls& rec = controller.recording();
    Looper& looper = rec.looper();

    Screen() {
        controller.startApplication();
        stored.setTutorialDone();
    }
    void start() {
        doc.byId("start-btn").click();
        ASSERT_TRUE(rig.engine.started);
        rig.lockStep.emplace(rig.scheduler, *rig.offline);
    }
    QString text(const char* id) { return doc.byId(id).text(); }
    void click(const char* id) { doc.byId(id).click(); }
    bool has(const char* id, const char* cls) { return doc.byId(id).hasClass(cls); }
    void ms(double t) { rig.lockStep->advance(t); }
    // A take on the current instrument: (ms into the take, note or "-note").
    void take(std::vector<std::pair<double, std::string>> notes, double length) {
        click("rec-btn");
        double at = 0;
        for (auto& [when, note] : notes) {
            ms(when - at);
            at = when;
            if (note[0] == '-') controller.handleNoteOff(note.substr(1));
            else controller.handleNoteOn(note, 0.8);
        }
        ms(length - at);
        click("stop-btn");
    }
    QList<lido::ui::Element> chips() { return doc.byClass("track-chip"); }
    QStringList chipTexts(const lido::ui::Element& chip) {
        QStringList out;
        for (QObject* child : chip.widget()->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && lido::ui::Element(w).text().size())
                out << lido::ui::Element(w).text();
        return out;
    }
    lido::ui::Element chipButton(int index, const char* cls) {
        for (auto b : doc.byClass(cls))
            if (b.widget()->parentWidget() == chips()[index].widget()) return b;
        return {};
    }
    QStringList downloads() { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
    // Waits (in virtual and real time) until the export's file is handed
    // over and the status begins with `want`.
    void waitForText(const char* want) {
        for (int i = 0; i < 500 && !text("transport-status").startsWith(want); ++i) {
            rig.lockStep->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(text("transport-status").startsWith(want)) << text("transport-status").toStdString();
    }
};

TEST(RecordingControls, TransportButtonsChipsAndReadouts) {
    Screen s;
    s.start();
    s.rig.lockStep->step();
    EXPECT_EQ(s.text("transport-status"), "IDLE");
    EXPECT_EQ(s.text("loop-time"), "");

    s.click("rec-btn");
    EXPECT_TRUE(s.has("rec-btn", "recording"));
    ASSERT_EQ(s.chips().size(), 1);
    EXPECT_TRUE(s.chips()[0].hasClass("recording"));
    EXPECT_EQ(s.chipTexts(s.chips()[0]), (QStringList{"1: HARM", "0n", "M", "X"}));
    s.controller.handleNoteOn("A4", 0.8);
    s.ms(3200);
    EXPECT_EQ(s.text("transport-status"), "REC 3.2s");
    EXPECT_EQ(s.chipTexts(s.chips()[0])[1], "0n");  // counted from STOP on
    s.controller.handleNoteOff("A4");
    s.ms(800);
    s.click("stop-btn");
    s.rig.lockStep->step();
    EXPECT_FALSE(s.has("rec-btn", "recording"));
    EXPECT_FALSE(s.chips()[0].hasClass("recording"));
    EXPECT_EQ(s.chipTexts(s.chips()[0])[1], "1n");
    EXPECT_EQ(s.text("transport-status"), "1 TRACK");
    EXPECT_EQ(s.text("loop-time"), "4.0s");

    s.controller.switchInstrument("drums");
    s.take({{100, "C3"}}, 500);
    s.rig.lockStep->step();
    EXPECT_EQ(s.text("transport-status"), "2 TRACKS");
    EXPECT_EQ(s.chipTexts(s.chips()[1]), (QStringList{"2: DRUM", "1n", "M", "X"}));

    s.click("play-btn");
    EXPECT_TRUE(s.has("play-btn", "playing"));
    s.ms(1500);
    s.rig.lockStep->step();
    EXPECT_EQ(s.text("transport-status"), "PLAY");
    EXPECT_EQ(s.text("loop-time"), "1.5/4.0s");

    s.chipButton(0, "track-mute").click();
    EXPECT_TRUE(s.chips()[0].hasClass("muted"));
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(s.chips()[0].widget()->graphicsEffect());
    ASSERT_NE(fade, nullptr) << "a muted chip is drawn faded";
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.35);
    EXPECT_EQ(s.chips()[1].widget()->graphicsEffect(), nullptr);
    EXPECT_EQ(s.chipButton(0, "track-mute").text(), "UN");
    EXPECT_EQ(s.chipButton(0, "track-mute").widget()->toolTip(), "Mute/Unmute");
    EXPECT_TRUE(s.looper.tracks[0].muted);
    s.chipButton(0, "track-delete").click();
    ASSERT_EQ(s.chips().size(), 1);
    EXPECT_EQ(s.chipTexts(s.chips()[0])[0], "1: DRUM");

    s.click("play-btn");  // restarts from the start of the loop
    s.rig.lockStep->step();
    EXPECT_EQ(s.text("loop-time"), "0.0/4.0s");
    s.click("stop-btn");
    EXPECT_FALSE(s.has("play-btn", "playing"));
    EXPECT_EQ(s.looper.state, Looper::State::Idle);

    // CLEAR during a take: no tracks, the idle readout, replay instruments gone.
    s.click("play-btn");
    s.ms(200);
    EXPECT_FALSE(s.rec.looperInstruments().empty());
    s.click("rec-btn");
    s.click("clear-btn");
    s.rig.lockStep->step();
    EXPECT_TRUE(s.chips().isEmpty());
    EXPECT_TRUE(s.rec.looperInstruments().empty());
    EXPECT_FALSE(s.has("rec-btn", "recording"));
    EXPECT_EQ(s.text("transport-status"), "IDLE");
    EXPECT_EQ(s.text("loop-time"), "");
}

TEST(RecordingControls, ReplayUsesItsOwnInstrumentAndFollowsTheLiveExpression) {
    Screen s;
    s.start();
    s.rig.engine.setExpressionMode("volume");
    s.rig.engine.setExpression(1.0);
    s.take({{0, "A4"}, {1900, "-A4"}}, 2000);
    s.controller.switchInstrument("piano");
    const std::string chord = s.text("chord-display").toStdString();
    s.click("play-btn");
    s.ms(800);
    ASSERT_EQ(s.rec.looperInstruments().count("harmonium"), 1u);
    EXPECT_EQ(s.rec.looperInstruments().size(), 1u);
    const double loud = rms(s.rig.output(), s.rig.now() - 9600, s.rig.now());
    s.rig.engine.setExpression(0.1);
    s.ms(800);
    const double soft = rms(s.rig.output(), s.rig.now() - 9600, s.rig.now());
    EXPECT_GT(loud, 0.02);
    EXPECT_LT(soft, loud * 0.5);
    // Replayed notes are neither recorded again nor named.
    EXPECT_EQ(s.looper.tracks[0].events.size(), 2u);
    EXPECT_EQ(s.text("chord-display").toStdString(), chord);
    EXPECT_TRUE(s.controller.heldNotes().empty());
}

TEST(RecordingControls, ExportStartsTheLoopAndSavesItsNotesAtTheirTimes) {
    Screen s;
    s.start();
    // Full volume and no bend, so the pitches are the notes' own.
    s.rig.engine.setExpressionMode("volume");
    s.rig.engine.setExpression(1.0);
    s.controller.switchInstrument("piano");
    s.take({{0, "A4"}, {250, "-A4"}}, 1000);
    s.controller.switchInstrument("guitar");
    s.take({{500, "E5"}, {750, "-E5"}}, 1000);

    s.click("export-btn");
    EXPECT_TRUE(s.has("export-btn", "exporting"));
    EXPECT_EQ(s.text("transport-status"), "EXPORTING...");
    EXPECT_EQ(s.looper.state, Looper::State::Playing);
    EXPECT_TRUE(s.has("play-btn", "playing"));
    s.ms(1000);
    s.rig.lockStep->step();
    EXPECT_EQ(s.text("transport-status"), "EXPORTING...");
    s.ms(2000);
    s.rig.scheduler.setWallClockMs(kFixedClockMs);
    s.click("export-btn");
    EXPECT_FALSE(s.has("export-btn", "exporting"));
    EXPECT_EQ(s.text("transport-status"), "SAVING...");
    s.waitForText("EXPORTED");
    EXPECT_EQ(s.text("transport-status"), "EXPORTED lidophone-export-2026-03-05T14-07-09.webm");
    EXPECT_EQ(s.downloads(), QStringList{"lidophone-export-2026-03-05T14-07-09.webm"});
    EXPECT_EQ(s.looper.state, Looper::State::Playing);  // the export's end leaves the loop running

    const auto a = lido::test::decodeAudioFile(s.dir.filePath(s.downloads().first()).toStdString());
    ASSERT_TRUE(a.ok);
    EXPECT_NEAR(a.seconds(), 3.0, 0.05);
    for (int pass = 0; pass < 3; ++pass) {
        const double A4in = lido::test::toneLevel(a, 440, pass + 0.03, pass + 0.23);
        const double A4out = lido::test::toneLevel(a, 440, pass + 0.55, pass + 0.75);
        const double E5in = lido::test::toneLevel(a, 659.26, pass + 0.53, pass + 0.73);
        const double E5out = lido::test::toneLevel(a, 659.26, pass + 0.03, pass + 0.23);
        EXPECT_GT(A4in, 2.5 * A4out) << "pass " << pass << ": " << A4in << " " << A4out;
        EXPECT_GT(E5in, 2.5 * E5out) << "pass " << pass << ": " << E5in << " " << E5out;
        // Where each note starts: the first 10 ms window at half its peak level.
        EXPECT_NEAR(onsetOf(a, 440, pass - 0.1, pass + 0.3), pass + 0.0, 0.02) << "pass " << pass;
        EXPECT_NEAR(onsetOf(a, 659.26, pass + 0.35, pass + 0.8), pass + 0.5, 0.02) << "pass " << pass;
    }
    // The export texts give way to the looper's readout (the file's name
    // stays long enough to be read and clicked).
    s.ms(8100);
    s.rig.lockStep->step();
    EXPECT_EQ(s.text("transport-status"), "PLAY");
}

TEST(RecordingControls, ExportDuringATakeAndBeforeAudio) {
    {
        Screen s;
        s.click("export-btn");  // before the start button: nothing
        EXPECT_FALSE(s.has("export-btn", "exporting"));
        EXPECT_FALSE(s.rec.exporter().isRecording());
    }
    Screen s;
    s.start();
    // During the first take the looper keeps recording.
    s.click("rec-btn");
    s.ms(300);
    s.click("export-btn");
    EXPECT_EQ(s.looper.state, Looper::State::Recording);
    s.ms(100);
    s.click("export-btn");
    s.waitForText("EXPORTED");
    s.click("stop-btn");
    // During a later take, an export switches the looper to playing.
    s.click("rec-btn");
    s.ms(200);
    s.controller.handleNoteOn("C4", 0.8);
    s.click("export-btn");
    EXPECT_EQ(s.looper.state, Looper::State::Playing);
    EXPECT_FALSE(s.has("rec-btn", "recording"));
    s.controller.handleNoteOff("C4");
    EXPECT_EQ(s.looper.tracks[1].events.size(), 1u);
    // While playing, an export does not restart playback.
    s.ms(100);
    s.click("export-btn");
    s.waitForText("EXPORTED");
    s.ms(150);
    const int64_t position = s.looper.getPlaybackPosition();
    s.click("export-btn");
    EXPECT_EQ(s.looper.getPlaybackPosition(), position);
    s.ms(100);
    s.click("export-btn");
    s.waitForText("EXPORTED");
    EXPECT_EQ(s.downloads().size(), 3);
}

TEST(RecordingControls, ExportFailureIsShownAndEndsTheExport) {
    Screen s;
    s.start();
    s.rec.exporter().setFolder(s.dir.filePath("gone"));
    s.click("export-btn");
    s.waitForText("EXPORT FAILED: FOLDER NOT WRITABLE, NOTHING SAVED");
    EXPECT_FALSE(s.has("export-btn", "exporting"));
    s.ms(5000);
    s.rig.lockStep->step();
    EXPECT_EQ(s.text("transport-status"), "EXPORT FAILED: FOLDER NOT WRITABLE, NOTHING SAVED");
    s.click("rec-btn");
    s.rig.lockStep->step();
    EXPECT_EQ(s.text("transport-status"), "REC 0.0s");
}

TEST(RecordingControls, FormatMenuIsRememberedAndLoopsSaveAsMidi) {
    QString midiPath;
    {
        Screen s;
        QMenu* menu = s.rec.exportMenu();
        ASSERT_NE(menu, nullptr);
        QStringList labels;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) labels << a->text();
        EXPECT_EQ(labels, (QStringList{"Export format: WebM (Opus)", "FLAC", "WAV", "Save Loops as MIDI File..."}));
        EXPECT_TRUE(menu->actions()[0]->isChecked());
        menu->actions()[1]->trigger();
        EXPECT_EQ(s.stored.exportFormat(), "flac");
        s.start();
        s.click("export-btn");
        s.ms(300);
        s.click("export-btn");
        s.waitForText("EXPORTED");
        ASSERT_EQ(s.downloads().size(), 1);
        EXPECT_TRUE(s.downloads().first().endsWith(".flac"));

        s.take({{0, "C4"}, {100, "-C4"}}, 400);
        midiPath = s.dir.filePath("loops.mid");
        s.rec.askMidiPath = [&] { return midiPath; };
        menu->actions().last()->trigger();
        QFile midi(midiPath);
        ASSERT_TRUE(midi.open(QIODevice::ReadOnly));
        EXPECT_TRUE(midi.readAll().startsWith("MThd"));

        // The next start restores the choice.
        lido::ui::MainWindow window;
        AppController again(window.document(), s.rig.engine, s.rig.scheduler, s.stored);
        again.startApplication();
        EXPECT_TRUE(again.recording().exportMenu()->actions()[1]->isChecked());
        EXPECT_EQ(again.recording().exporter().format(), lido::ExportFormat::Flac);
    }
}


// REC and PLAY light as the looper is. A take whose own track is deleted has
// ended: REC goes out; deleting another track leaves the take running. PLAY
// or EXPORT during the first take cannot play a loop that has no length yet:
// the take goes on and REC stays lit, PLAY does not light.
TEST(RecordingControls, TransportButtonsShowWhatTheLooperDoes) {
    Screen s;
    s.start();
    s.click("rec-btn");
    s.ms(300);
    for (const char* press : {"play-btn", "export-btn"}) {
        SCOPED_TRACE(press);
        s.click(press);
        EXPECT_EQ(s.looper.state, Looper::State::Recording);
        EXPECT_TRUE(s.has("rec-btn", "recording"));
        EXPECT_FALSE(s.has("play-btn", "playing"));
    }
    s.ms(100);
    s.click("export-btn");  // the export ends; the take goes on
    s.waitForText("EXPORTED");
    EXPECT_TRUE(s.has("rec-btn", "recording"));
    s.click("stop-btn");

    // A later take: PLAY ends it and plays the loop.
    s.click("rec-btn");
    s.ms(200);
    s.click("play-btn");
    EXPECT_EQ(s.looper.state, Looper::State::Playing);
    EXPECT_FALSE(s.has("rec-btn", "recording"));
    EXPECT_TRUE(s.has("play-btn", "playing"));

    // Deleting another track during a take leaves REC lit; deleting the
    // take's own track puts it out.
    s.click("rec-btn");
    ASSERT_EQ(s.chips().size(), 3);
    s.chipButton(0, "track-delete").click();
    EXPECT_EQ(s.looper.state, Looper::State::Recording);
    EXPECT_TRUE(s.has("rec-btn", "recording"));
    ASSERT_EQ(s.chips().size(), 2);
    EXPECT_TRUE(s.chips()[1].hasClass("recording"));
    s.chipButton(1, "track-delete").click();
    EXPECT_EQ(s.looper.state, Looper::State::Idle);
    EXPECT_FALSE(s.has("rec-btn", "recording"));
    // Deleting the last track while the loop plays stops it: PLAY goes out.
    s.click("play-btn");
    EXPECT_TRUE(s.has("play-btn", "playing"));
    s.chipButton(0, "track-delete").click();
    EXPECT_FALSE(s.has("play-btn", "playing"));
    EXPECT_FALSE(s.has("rec-btn", "recording"));
}

// "Save Loops as MIDI File..." with nothing to save says so where the player
// looks, and asks for no file.
TEST(RecordingControls, SavingLoopsWithNoLoopsSaysSo) {
    Screen s;
    s.start();
    bool asked = false;
    s.rec.askMidiPath = [&] {
        asked = true;
        return QString();
    };
    s.rec.exportMenu()->actions().last()->trigger();
    s.rig.lockStep->step();
    EXPECT_EQ(s.text("transport-status"), "NO LOOPS TO SAVE");
    EXPECT_FALSE(asked);
    s.ms(2100);
    s.rig.lockStep->step();
    EXPECT_EQ(s.text("transport-status"), "IDLE");
}

// The status names the saved file; a click on it opens the file's folder
// (where the desktop cannot, it says so on the console and nothing else
// changes). Once the status shows something else, a click opens nothing.
TEST(RecordingControls, TheExportedFileIsNamedAndItsFolderOpensOnAClick) {
    Screen s;
    s.start();
    QStringList opened;
    bool desktopCan = true;
    s.rec.openFolder = [&](const QString& folder) {
        opened << folder;
        return desktopCan;
    };
    s.click("transport-status");
    EXPECT_TRUE(opened.isEmpty());
    s.click("export-btn");
    s.ms(400);
    s.rig.scheduler.setWallClockMs(kFixedClockMs);
    s.click("export-btn");
    s.waitForText("EXPORTED");
    EXPECT_EQ(s.text("transport-status"), "EXPORTED lidophone-export-2026-03-05T14-07-09.webm");
    EXPECT_EQ(s.doc.byId("transport-status").widget()->cursor().shape(), Qt::PointingHandCursor);
    s.click("transport-status");
    EXPECT_EQ(opened, QStringList{QFileInfo(s.dir.path()).absoluteFilePath()});
    desktopCan = false;
    testing::internal::CaptureStderr();
    s.click("transport-status");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be opened"), std::string::npos);
    EXPECT_TRUE(s.text("transport-status").startsWith("EXPORTED "));
    s.ms(8100);
    s.rig.lockStep->step();
    EXPECT_EQ(s.text("transport-status"), "IDLE");
    s.click("transport-status");
    EXPECT_EQ(opened.size(), 2);
}

// EXPORT pressed twice in quick succession: a file that plays, or none and
// the status says so. A third press while the file is being saved is no new
// export.
TEST(RecordingControls, TwoQuickExportPressesSaveAPlayableFileOrSayNothingWasSaved) {
    for (double gapMs : {0.0, 5.0, 60.0}) {
        SCOPED_TRACE(testing::Message() << gapMs << " ms apart");
        Screen s;
        s.start();
        s.controller.handleNoteOn("A4", 0.8);
        s.ms(100);
        s.click("export-btn");
        if (gapMs > 0) s.ms(gapMs);
        s.click("export-btn");
        s.click("export-btn");
        for (int i = 0; i < 500 && s.text("transport-status") == "SAVING..."; ++i) {
            s.rig.lockStep->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const QString status = s.text("transport-status");
        EXPECT_FALSE(s.rec.exporter().isRecording());
        if (status == "EXPORT EMPTY: NOTHING SAVED") {
            EXPECT_TRUE(s.downloads().isEmpty()) << s.downloads().join(' ').toStdString();
            continue;
        }
        ASSERT_TRUE(status.startsWith("EXPORTED ")) << status.toStdString();
        ASSERT_EQ(s.downloads().size(), 1);
        EXPECT_EQ("EXPORTED " + s.downloads().first(), status);
        const auto a = lido::test::decodeAudioFile(s.dir.filePath(s.downloads().first()).toStdString());
        ASSERT_TRUE(a.ok);
        EXPECT_NEAR(a.seconds(), gapMs / 1000, 0.03);
    }
}

}  // namespace
