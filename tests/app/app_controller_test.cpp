// The controller on the real screen (offscreen), an offline audio context and
// a virtual scheduler kept in lock-step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWindow>
#include <QTemporaryDir>

#include <cmath>

#include "AppTestSupport.h"
#include "app/AppController.h"
#include "app/PhoneCheck.h"
#include "app/StoredSettings.h"
#include "app/Tutorial.h"
#include "audio/AudioRig.h"
#include "audio/Harmonium.h"
#include "ui/KeyboardWidget.h"
#include "ui/CanvasWidget.h"
#include "ui/MainWindow.h"
#include "viz/Visualizer.h"
#include "viz/VisualizerCanvas.h"

namespace {

using lido::AppController;
using lido::test::AudioRig;

// Root mean square of x over frames [from, to), summed in double so long spans keep their
// precision.
double rms(const float* x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

struct QtApp {
    // A base of Screen, so the QApplication exists before any widget member is built.
    QtApp() { lido::test::ensureApp(); }
};

// A fresh world per test: the audio rig, settings in a new temporary file, the main window and a
// controller bound to all of them; each test calls startApplication itself.
struct Screen : QtApp {
    AudioRig rig{20};
    QTemporaryDir settingsDir;
    lido::StoredSettings stored{settingsDir.filePath("settings.ini")};
    lido::ui::MainWindow window;
    lido::ui::Document doc = window.document();
    // Declared last, so it is built after, and destroyed before, the rig, settings and document it
    // is given.
    AppController controller{doc, rig.engine, rig.scheduler, stored};

    QString text(const char* id) { return doc.byId(id).text(); }

    // Presses the start button as a user would and keeps audio in step.
    void start() {
        doc.byId("start-btn").click();
        ASSERT_TRUE(rig.engine.started);
        // lockStep exists only from here on, so frames() and the lockStep->advance calls in the
        // tests need start() to have run first.
        rig.lockStep.emplace(rig.scheduler, *rig.offline);
    }
    void frames(int n) { rig.lockStep->steps(n); }
};

TEST(AppController, LoadsKeyboardAndWaitsForTheStartButton) {
    Screen s;
    s.controller.startApplication();
    auto keys = s.window.keyboard()->keys();
    // Two octaves and one key: C3 up to C5 is 25 keys, so index 12 is C4 and index 13 is C#4.
    ASSERT_EQ(keys.size(), 25);
    EXPECT_EQ(keys.front().attribute("data-note"), "C3");
    EXPECT_EQ(keys[13].attribute("data-note"), "C#4");
    EXPECT_EQ(keys[13].attribute("title"), "Press 2 → C#4");
    EXPECT_TRUE(keys[13].hasClass("black"));
    EXPECT_EQ(keys.back().attribute("data-note"), "C5");
    EXPECT_FALSE(s.doc.byId("start-btn").hasClass("hidden"));

    // Before the press nothing sounds and nothing is held.
    s.controller.handleNoteOn("A4", 0.8);
    EXPECT_EQ(s.controller.currentInstrument(), nullptr);
    EXPECT_TRUE(s.controller.heldNotes().empty());
    EXPECT_FALSE(s.controller.displayLoopRunning());
}

TEST(AppController, StartButtonStartsAudioHarmoniumAndTheDisplayLoop) {
    Screen s;
    s.controller.startApplication();
    EXPECT_EQ(s.text("status-mode"), "MODE: VOLUME");
    s.start();
    EXPECT_TRUE(s.doc.byId("start-btn").hasClass("hidden"));
    ASSERT_NE(s.controller.currentInstrument(), nullptr);
    EXPECT_EQ(s.controller.currentInstrument()->name(), "harmonium");
    EXPECT_EQ(s.text("status-instrument"), "HARMONIUM");
    for (auto b : s.doc.byClass("inst-btn"))
        EXPECT_EQ(b.text(), b.attribute("data-instrument") == "harmonium" ? "[ HARMONIUM ]" : b.attribute("data-instrument").toUpper());
    EXPECT_TRUE(s.controller.displayLoopRunning());
    // The readouts change only once the display loop has run a frame; until then the mode still
    // reads VOLUME.
    s.frames(1);
    EXPECT_EQ(s.text("status-mode"), "LID: PITCH");
    EXPECT_EQ(s.text("expression-label"), "EXPRESSION: 0%");
    EXPECT_EQ(s.text("lid-angle-text"), "LID: --");
    EXPECT_EQ(s.text("transport-status"), "IDLE");
    EXPECT_TRUE(s.doc.byId("highway-canvas").hasClass("inactive"));
}

TEST(AppController, DisplayLoopReadouts) {
    Screen s;
    s.controller.startApplication();
    s.start();
    struct Case {
        double expression;
        const char* label;
    } cases[] = {{0.0, "EXPRESSION: 0%"}, {0.494, "EXPRESSION: 49%"}, {0.495, "EXPRESSION: 50%"}, {1.0, "EXPRESSION: 100%"}};
    for (const Case& c : cases) {
        s.rig.engine.setExpression(c.expression);
        s.frames(1);
        EXPECT_EQ(s.text("expression-label"), c.label);
        EXPECT_DOUBLE_EQ(s.doc.byId("expression-fill").styleWidthPercent(), c.expression * 100);
    }
    struct Lid {
        double angle;
        const char* text;
        const char* transform;
    } lids[] = {{90, "LID: 90°", "rotate(-90, 4, 17)"},
                {200.4, "LID: 200°", "rotate(-10, 4, 17)"},
                {12.5, "LID: 13°", "rotate(-150, 4, 17)"}};
    for (const Lid& l : lids) {
        s.rig.engine.lastLidAngle = l.angle;
        s.frames(1);
        EXPECT_EQ(s.text("lid-angle-text"), l.text);
        EXPECT_EQ(s.doc.byId("lid-rect").attribute("transform"), l.transform);
    }
    s.rig.engine.setExpressionMode("chaos");
    s.frames(1);
    EXPECT_EQ(s.text("status-mode"), "LID: CHAOS");
}

TEST(AppController, NotesSoundAndStopOnTheHarmonium) {
    Screen s;
    s.controller.startApplication();
    s.start();
    s.frames(2);
    const size_t before = s.rig.now();
    s.controller.handleNoteOn("A4", 0.8);
    EXPECT_EQ(s.controller.heldNotes(), std::vector<std::string>{"A4"});
    s.frames(30);
    // Measured from 9600 frames after the note-on up to now, leaving the onset out.
    const double sounding = rms(s.rig.output(), before + 9600, s.rig.now());
    EXPECT_GT(sounding, 0.01);
    s.controller.handleNoteOff("A4");
    EXPECT_TRUE(s.controller.heldNotes().empty());
    // The voice stops at once; the 2-second reverb rings on, then all is still.
    s.frames(150);
    const size_t end = s.rig.now();
    // Only the last 4800 frames are checked, after the voice and the reverb have had 150 frames to
    // end.
    EXPECT_LT(rms(s.rig.output(), end - 4800, end), 1e-4);
}

TEST(AppController, PressingTheActiveInstrumentRebuildsIt) {
    Screen s;
    s.controller.startApplication();
    s.start();
    s.frames(1);
    s.controller.handleNoteOn("C4", 0.8);
    s.frames(30);
    const double sounding = rms(s.rig.output(), s.rig.now() - 4800, s.rig.now());
    auto* before = s.controller.currentInstrument();
    // One voice for the held C4; after the rebuild the new instrument starts with none.
    ASSERT_EQ(static_cast<lido::Harmonium*>(before)->voices.size(), 1u);
    // Set without user input, so only the rebuild's reset can return it to synth.
    s.doc.byId("sound-variant").setValue(QString("anything"));
    for (auto b : s.doc.byClass("inst-btn"))
        if (b.attribute("data-instrument") == "harmonium") b.click();
    auto* after = s.controller.currentInstrument();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(static_cast<lido::Harmonium*>(after)->voices.size(), 0u);
    EXPECT_EQ(s.doc.byId("sound-variant").value(), "synth");
    // The held note stays held; its sound fades with the old instrument.
    EXPECT_EQ(s.controller.heldNotes(), std::vector<std::string>{"C4"});
    s.frames(150);
    const size_t end = s.rig.now();
    EXPECT_LT(rms(s.rig.output(), end - 4800, end), 1e-4);
    // The loudness while the note was held is checked last but was measured before the rebuild.
    EXPECT_GT(sounding, 0.01);
}

TEST(AppController, OctaveSliderRelabelsAndRekeys) {
    Screen s;
    s.controller.startApplication();
    const char* labels[] = {"C1 — C3", "C2 — C4", "C3 — C5", "C4 — C6", "C5 — C7", "C6 — C8"};
    for (int shift = -2; shift <= 3; ++shift) {
        s.doc.byId("octave-shift").setValueAsUser(QString::number(shift));
        // labels is indexed by shift + 2, e.g. shift 1 gives C4 — C6 and keys from C4 to C6.
        EXPECT_EQ(s.text("octave-label"), labels[shift + 2]);
        auto keys = s.window.keyboard()->keys();
        ASSERT_EQ(keys.size(), 25);
        EXPECT_EQ(keys.front().attribute("data-note"), QString("C%1").arg(3 + shift));
        EXPECT_EQ(keys.back().attribute("data-note"), QString("C%1").arg(5 + shift));
    }
}

}  // namespace

namespace {

TEST(PhoneCheck, OnlyATouchScreenOnANarrowWindowCounts) {
    struct Case {
        bool touch, otherPointer;
        int width;
        bool phone;
    } cases[] = {{true, false, 800, true},   {true, false, 1023, true}, {true, false, 1024, false},
                 {true, true, 800, false},   {false, false, 800, false}, {false, true, 1400, false}};
    for (const Case& c : cases)
        EXPECT_EQ(lido::isTouchOnlyNarrowWindow(c.touch, c.otherPointer, c.width), c.phone)
            << c.touch << c.otherPointer << " " << c.width;
}

void pressShiftF(QWidget* target) {
    // The event carries the text F as well as the key and modifier, as a real Shift+F would.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::ShiftModifier, "F");
    QApplication::sendEvent(target, &press);
}

TEST(AppController, ShiftFTogglesFullScreenUnlessASelectorHasFocus) {
    Screen s;
    s.controller.startApplication();
    s.window.show();
    pressShiftF(&s.window);
    EXPECT_TRUE(s.window.isFullScreen());
    EXPECT_FALSE(s.doc.byId("fullscreen-hint").hasClass("hidden"));
    // On the virtual scheduler's clock the hint is hidden again by 2600 ms.
    s.rig.scheduler.advance(2600);
    EXPECT_TRUE(s.doc.byId("fullscreen-hint").hasClass("hidden"));

    // Escape alone leaves full screen.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&s.window, &escape);
    EXPECT_FALSE(s.window.isFullScreen());

    QWidget* selector = s.doc.byId("expression-mode").widget();
    ASSERT_NE(selector, nullptr);
    QApplication::setActiveWindow(&s.window);
    selector->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), selector);
    // With a selector focused, the key goes to it and full screen must stay off.
    pressShiftF(selector);
    EXPECT_FALSE(s.window.isFullScreen());

    // Typed into a dialog's field, Shift+F is a capital F there.
    QDialog dialog(&s.window);
    auto* field = new QLineEdit(&dialog);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    field->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_F, Qt::ShiftModifier, "F");
    // Sent to the dialog's QWindow, not a widget, so Qt routes it to the focused field as it would
    // a real key press.
    QCoreApplication::sendEvent(dialog.windowHandle(), &typed);
    EXPECT_EQ(field->text(), "F");
    EXPECT_FALSE(s.window.isFullScreen());
}

}  // namespace

namespace {

TEST(AppController, GuitarControlsShowAndResetOnSwitching) {
    Screen s;
    s.controller.startApplication();
    s.start();
    EXPECT_TRUE(s.doc.byId("guitar-controls").hasClass("hidden"));
    // Non-default guitar settings made before switching, so the values read after the switch show
    // a reset.
    s.doc.byId("amp-type").setValue(QString("fuzz"));
    s.doc.byId("amp-tone").setValue(20);
    s.doc.byId("fx-delay").setValue(QString("long"));
    for (auto b : s.doc.byClass("inst-btn"))
        if (b.attribute("data-instrument") == "guitar") b.click();
    ASSERT_NE(s.controller.currentInstrument(), nullptr);
    EXPECT_EQ(s.controller.currentInstrument()->name(), "guitar");
    EXPECT_FALSE(s.doc.byId("guitar-controls").hasClass("hidden"));
    EXPECT_EQ(s.doc.byId("amp-type").value(), "clean");
    EXPECT_EQ(s.doc.byId("amp-tone").intValue(), 60);
    EXPECT_EQ(s.doc.byId("amp-tone-val").text(), "60");
    EXPECT_EQ(s.doc.byId("fx-delay").value(), "off");
    EXPECT_EQ(s.text("status-instrument"), "GUITAR");
    for (auto b : s.doc.byClass("inst-btn"))
        if (b.attribute("data-instrument") == "drums") b.click();
    // Leaving the guitar hides its controls again.
    EXPECT_EQ(s.controller.currentInstrument()->name(), "drums");
    EXPECT_TRUE(s.doc.byId("guitar-controls").hasClass("hidden"));
}

// Minimised, the window is not drawn into: the plate stands still while the
// readouts still follow the lid a few times a second, and it moves on at
// the first frame after the window is back.
TEST(AppController, NothingIsDrawnWhileTheWindowIsMinimised) {
    Screen s;
    s.controller.startApplication();
    s.window.show();
    s.start();
    s.frames(3);
    // plate refers to the canvas's live image, while shown and minimised are copies, so comparing
    // them tells whether a frame drew.
    const QImage& plate = s.window.vizCanvas()->image();
    const QImage shown = plate.copy();
    s.frames(1);
    ASSERT_NE(plate, shown) << "the particles wander from frame to frame";

    s.window.showMinimized();
    s.frames(1);
    const QImage minimised = plate.copy();
    s.rig.engine.setExpression(0.8);
    s.frames(30);
    // Thirty frames with a changed expression leave the plate untouched, while the label has
    // followed to 80%.
    EXPECT_EQ(plate, minimised);
    EXPECT_EQ(s.text("expression-label"), "EXPRESSION: 80%");
    EXPECT_TRUE(s.controller.displayLoopRunning());

    s.window.showNormal();
    s.frames(1);
    EXPECT_NE(plate, minimised);
}

// A note held while the window is minimised is still shaped every frame: in
// the volume mode it swells as the lid opens just as it does with the window
// in sight.
TEST(AppController, HeldNotesFollowTheLidWhileTheWindowIsMinimised) {
    // Runs the same steps in a fresh Screen, with the window in sight or minimised, and returns
    // the RMS of the last 1200 frames after the lid opens.
    auto swell = [](bool minimised) {
        Screen s;
        s.controller.startApplication();
        s.window.show();
        s.start();
        s.rig.engine.setExpressionMode("volume");
        s.rig.engine.setExpression(0);
        if (minimised) s.window.showMinimized();
        // Twenty frames at zero expression let the minimised state settle before the note starts.
        s.frames(20);
        s.controller.handleNoteOn("A4", 0.8);
        s.frames(1);
        s.rig.engine.setExpression(1);
        s.frames(6);
        return rms(s.rig.output(), s.rig.now() - 1200, s.rig.now());
    };
    const double inSight = swell(false);
    EXPECT_GT(inSight, 0.01);
    // Minimised, the swell must come within 2% of the one heard in sight.
    EXPECT_NEAR(swell(true), inSight, 0.02 * inSight);
}

// The engine may stop rendering only while nobody sees the window and
// nothing can be heard: not while a note or its tail sounds, not while the
// looper records, and never with the window in sight.
TEST(AppController, AudioRestsOnlyOutOfSightAndAfterASecondOfSilence) {
    Screen s;
    s.controller.startApplication();
    s.window.show();
    s.start();
    // advance takes milliseconds of scheduler time, as the 250 ms steps counted in waitedMs below
    // show.
    s.rig.lockStep->advance(1500);
    EXPECT_FALSE(s.controller.audioCanRest()) << "the window is in sight";

    s.window.showMinimized();
    s.rig.lockStep->advance(1500);
    EXPECT_TRUE(s.controller.audioCanRest());

    s.controller.handleNoteOn("A4", 0.8);
    s.rig.lockStep->advance(300);
    EXPECT_FALSE(s.controller.audioCanRest()) << "a note is held";
    s.controller.handleNoteOff("A4");
    s.rig.lockStep->advance(500);
    EXPECT_FALSE(s.controller.audioCanRest()) << "the release and the reverb still sound";
    // The tail dies away (reverb 2 s), then a second of silence.
    double waitedMs = 0;
    // Polls in 250 ms steps and gives up after 8000 ms, so a controller that never rests fails the
    // check instead of hanging.
    while (!s.controller.audioCanRest() && waitedMs < 8000) {
        s.rig.lockStep->advance(250);
        waitedMs += 250;
    }
    EXPECT_TRUE(s.controller.audioCanRest());
    // The loop must have waited at least 1000 ms, on top of the 500 ms after the note-off, before
    // resting was allowed.
    EXPECT_GE(waitedMs, 1000);

    // The first click starts the looper recording and the second stops it.
    s.doc.byId("rec-btn").click();
    s.rig.lockStep->advance(1500);
    EXPECT_FALSE(s.controller.audioCanRest()) << "the looper records, silent or not";
    s.doc.byId("rec-btn").click();
    s.rig.lockStep->advance(1500);

    s.window.showNormal();
    s.frames(1);
    // Back in sight, one frame is enough to forbid resting again.
    EXPECT_FALSE(s.controller.audioCanRest());
}

TEST(AppController, VisualizerDrawsEveryFrameAfterStart) {
    Screen s;
    s.controller.startApplication();
    s.window.show();
    // No visualizer exists until start.
    EXPECT_EQ(s.controller.visualizer(), nullptr);
    s.start();
    ASSERT_NE(s.controller.visualizer(), nullptr);
    s.frames(3);
    const QImage& image = s.window.vizCanvas()->image();
    ASSERT_FALSE(image.isNull());
    // The plate's wash fills the picture in the theme's dark background.
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    // A non-zero alpha at the centre shows the frame painted the image instead of leaving it
    // blank.
    EXPECT_GT(centre.alpha(), 0);
}

}  // namespace

namespace {

// The text of the preset button with that data-preset, or an empty string when none has it.
QString presetText(Screen& s, const char* id) {
    for (auto b : s.doc.byClass("preset-btn"))
        if (b.attribute("data-preset") == id) return b.text();
    return {};
}

// Clicks every element of the class whose attribute equals value, not only the first.
void press(Screen& s, const char* cls, const char* attr, const char* value) {
    for (auto b : s.doc.byClass(cls))
        if (b.attribute(attr) == value) b.click();
}

TEST(Presets, ShredSetsTheGuitarAmpAndMarksItself) {
    Screen s;
    s.controller.startApplication();
    s.start();
    press(s, "preset-btn", "data-preset", "shred");
    EXPECT_EQ(s.controller.currentInstrument()->name(), "guitar");
    EXPECT_EQ(s.doc.byId("amp-type").value(), "highgain");
    EXPECT_EQ(s.doc.byId("fx-chorus").value(), "off");
    EXPECT_EQ(s.doc.byId("fx-delay").value(), "short");
    EXPECT_EQ(s.doc.byId("amp-drive-val").text(), "0");
    EXPECT_EQ(s.doc.byId("amp-tone-val").text(), "60");
    EXPECT_EQ(s.doc.byId("expression-mode").value(), "harmonics");
    EXPECT_EQ(s.doc.byId("viz-mode").value(), "spectrum");
    EXPECT_EQ(s.doc.byId("plate-shape").value(), "square");
    // The active preset is shown in brackets; the others show their plain names.
    EXPECT_EQ(presetText(s, "shred"), "[ SHRED ]");
    EXPECT_EQ(presetText(s, "drone"), "DRONE");
    s.frames(1);
    EXPECT_EQ(s.text("status-mode"), "LID: HARMONICS");
}

TEST(Presets, MarksFollowTheSelectorsWhicheverWayTheyWereSet) {
    Screen s;
    s.controller.startApplication();
    s.start();
    press(s, "preset-btn", "data-preset", "meditation");
    EXPECT_EQ(presetText(s, "meditation"), "[ MEDITATION ]");
    s.doc.byId("viz-mode").setValueAsUser("spectrum");
    // Marks are worked out from the selectors' current values, so leaving one of meditation's
    // settings unmarks it and restoring it marks it again.
    EXPECT_EQ(presetText(s, "meditation"), "MEDITATION");
    s.doc.byId("viz-mode").setValueAsUser("cymatics");
    EXPECT_EQ(presetText(s, "meditation"), "[ MEDITATION ]");
    // By hand: drone's settings reached through the selectors.
    s.doc.byId("expression-mode").setValueAsUser("vibrato");
    EXPECT_EQ(presetText(s, "meditation"), "MEDITATION");
    // Drone is marked though it was never pressed, because the selectors now hold its settings.
    EXPECT_EQ(presetText(s, "drone"), "[ DRONE ]");
}

TEST(Presets, DroneRebuildsThePlayingHarmonium) {
    Screen s;
    s.controller.startApplication();
    s.start();
    s.controller.handleNoteOn("C4", 0.8);
    auto* before = static_cast<lido::Harmonium*>(s.controller.currentInstrument());
    ASSERT_EQ(before->voices.size(), 1u);
    // Set without user input, so only the drone preset's rebuild can return it to synth.
    s.doc.byId("sound-variant").setValue(QString("elsewhere"));
    press(s, "preset-btn", "data-preset", "drone");
    auto* after = static_cast<lido::Harmonium*>(s.controller.currentInstrument());
    EXPECT_EQ(after->voices.size(), 0u);
    EXPECT_EQ(s.doc.byId("sound-variant").value(), "synth");
    EXPECT_EQ(presetText(s, "drone"), "[ DRONE ]");
}

TEST(ControlBindings, RangesMoveTheirLabelsAndTargets) {
    Screen s;
    s.controller.startApplication();
    s.start();
    // A non-guitar instrument, so the amp drive slider has nothing to act on.
    press(s, "inst-btn", "data-instrument", "piano");
    s.doc.byId("amp-drive").setValueAsUser("40");  // no guitar: only the label moves
    EXPECT_EQ(s.doc.byId("amp-drive-val").text(), "40");
    s.doc.byId("particle-speed").setValueAsUser("20");
    // Slider values are scaled per target: speed 20 gives 0.02, trail 50 gives 0.5, brightness 80
    // gives 0.8 and volume 40 gives 0.4.
    EXPECT_DOUBLE_EQ(s.controller.visualizer()->visualizer().speed, 0.02);
    EXPECT_EQ(s.doc.byId("particle-speed-val").text(), "20");
    s.doc.byId("trail-length").setValueAsUser("50");
    EXPECT_DOUBLE_EQ(s.controller.visualizer()->visualizer().trailAlpha, 0.5);
    s.doc.byId("inst-brightness").setValueAsUser("80");
    EXPECT_DOUBLE_EQ(s.rig.engine.brightness, 0.8);
    s.doc.byId("inst-volume").setValueAsUser("40");
    s.frames(30);
    // The master gain is read after 30 frames and only within 1e-3, so a gradual approach to 0.4
    // passes.
    EXPECT_NEAR(s.rig.engine.masterGain->gain().value(), 0.4, 1e-3);
}

}  // namespace

namespace {

TEST(AppController, TutorialOpensAfterTheFirstStartOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    {
        Screen s;
        lido::StoredSettings stored(path);
        // A second controller on the shared path; the Screen's own controller, bound to its
        // temporary file, is never started.
        AppController controller(s.doc, s.rig.engine, s.rig.scheduler, stored);
        controller.startApplication();
        EXPECT_TRUE(s.doc.byId("tutorial-overlay").hasClass("hidden"));
        s.doc.byId("start-btn").click();
        EXPECT_FALSE(s.doc.byId("tutorial-overlay").hasClass("hidden"));
        // The tutorial has six steps and opens at the first.
        EXPECT_EQ(s.text("tutorial-step-counter"), "1/6");
        s.doc.byId("tutorial-skip").click();
        EXPECT_TRUE(s.doc.byId("tutorial-overlay").hasClass("hidden"));
    }
    Screen again;
    lido::StoredSettings stored(path);
    AppController controller(again.doc, again.rig.engine, again.rig.scheduler, stored);
    controller.startApplication();
    again.doc.byId("start-btn").click();
    // The second start, with the same settings file, keeps the tutorial closed.
    EXPECT_TRUE(again.doc.byId("tutorial-overlay").hasClass("hidden"));
}

}  // namespace
