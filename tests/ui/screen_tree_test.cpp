// The widget tree at load: every named element with its text, every control
// with its range or options, and the state classes the screen starts in.
#include "UiTestSupport.h"

#include "ui/FormControls.h"
#include "ui/HelpTip.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lido::ui::test {
namespace {

// Finds the nearest enclosing control-group through Element::closest and returns the text of the
// HelpTip under it. A control with no such group, or a group that holds no tip, gives an empty
// string, so the empty expectations below cannot tell those two cases apart.
QString helpTextFor(Element control)
{
    // A control's help tip sits in the label row above it, in the same group.
    Element group = control.closest(QStringLiteral("control-group"));
    if (!group.exists())
        return {};
    // findChild searches the whole subtree and returns the first HelpTip in child order, so a
    // group holding two tips reports only the first one's text.
    auto* tip = group.widget()->findChild<HelpTip*>();
    return tip ? tip->helpText() : QString();
}

// Each listed id must exist and show exactly the given text. The ASSERT stops at the first missing
// id, so text comparisons never run on an absent element. An empty expected text, as for
// loop-time, song-info and the tutorial title and body, means the element exists but starts blank.
TEST(ScreenTree, ElementsCarryTheirTextsAtLoad)
{
    auto window = shownWindow();
    const Document doc = window->document();
    // Texts are held as UTF-8 and converted with fromUtf8, so entries that carry non-Latin-1
    // characters, such as the em dash in the octave label, compare correctly. The ids stay plain
    // Latin-1.
    const struct {
        const char* id;
        const char* text;
    } expected[] = {
        {"tutorial-trigger", "?"},
        {"header-status", "SYS OK"},
        {"expression-label", "EXPRESSION: 0%"},
        {"viz-header", "CYMATICS VISUALIZER"},
        {"fullscreen-hint", "PRESS ESC TO EXIT"},
        {"chord-display", "---"},
        {"octave-down", "<"},
        {"octave-up", ">"},
        {"octave-label", "C3 \u2014 C5"},
        {"rec-btn", "REC"},
        {"stop-btn", "STOP"},
        {"play-btn", "PLAY"},
        {"clear-btn", "CLEAR"},
        {"export-btn", "EXPORT"},
        {"transport-status", "IDLE"},
        {"loop-time", ""},
        {"song-start-btn", "START"},
        {"song-stop-btn", "STOP"},
        {"song-info", ""},
        {"status-sys", "SYS // 2026"},
        {"status-instrument", "HARMONIUM"},
        {"status-mode", "MODE: VOLUME"},
        {"status-sustain", "SUSTAIN"},
        {"lid-angle-text", "LID: --"},
        {"start-btn", "TAP TO START AUDIO"},
        {"tutorial-step-counter", "1/6"},
        {"tutorial-title", ""},
        {"tutorial-body", ""},
        {"tutorial-skip", "SKIP"},
        {"tutorial-next", "NEXT"},
    };
    for (const auto& e : expected) {
        Element element = doc.byId(QString::fromLatin1(e.id));
        ASSERT_TRUE(element.exists()) << e.id;
        EXPECT_EQ(element.text(), QString::fromUtf8(e.text)) << e.id;
    }
    // The trigger's tooltip is read through the title attribute, the same attribute the preset
    // tooltips are checked by further down.
    EXPECT_EQ(doc.byId("tutorial-trigger").attribute("title"), "Show tutorial");

    // Containers and drawn elements exist too.
    for (const char* id : {"app", "header", "instrument-selector", "presets", "expression-bar", "expression-fill",
                           "main-area", "controls", "visualizer-panel", "right-panel", "viz-container", "viz-canvas",
                           "motion-hint", "guitar-controls", "song-controls", "octave-bar", "keyboard-area",
                           "highway-canvas", "keyboard", "transport", "transport-controls", "track-list",
                           "status-bar", "status-lid", "lid-icon", "lid-rect", "mobile-notice", "tutorial-overlay",
                           "tutorial-backdrop", "tutorial-card", "tutorial-buttons"})
        EXPECT_TRUE(doc.byId(QString::fromLatin1(id)).exists()) << id;
    // The id loop above only proves existence, so the lid icon's class is checked on its own.
    EXPECT_TRUE(doc.byId("lid-icon").hasClass("lid-svg"));

    // The foot of the left panel and the phone notice hold their lines.
    QStringList hint;
    // findChildren walks the subtree depth-first in child order. The expected list therefore fixes
    // both the wording and the order of the three lines, and any extra QLabel nested in
    // motion-hint would break the comparison.
    for (QLabel* line : doc.byId("motion-hint").widget()->findChildren<QLabel*>())
        hint.append(line->text());
    EXPECT_EQ(hint, QStringList({"SPACE = SUSTAIN / SHIFT+F = FULLSCREEN", "MOUSE Y = EXPRESSION FALLBACK",
                                 "LID SENSOR NEEDS LOCAL BRIDGE"}));
    QStringList notice;
    for (QLabel* line : doc.byId("mobile-notice").widget()->findChildren<QLabel*>())
        notice.append(line->text());
    // Adjacent string literals join into one entry, so the notice must hold exactly four labels.
    // Splitting or merging a label changes the list even when the visible words stay the same.
    EXPECT_EQ(notice, QStringList({"LIDOPHONE", "This instrument uses your MacBook's lid sensor as an expression "
                                   "controller.", "Please open on a Mac laptop for the full experience.",
                                   "KEYBOARD + LID SENSOR REQUIRED"}));
}

// Instrument and preset buttons are fetched by class in document order and checked by index, so
// their order is part of what is asserted. Only the first instrument, harmonium, starts active,
// and only its label is bracketed.
TEST(ScreenTree, InstrumentAndPresetButtons)
{
    auto window = shownWindow();
    const Document doc = window->document();

    const QList<Element> instruments = doc.byClass("inst-btn");
    // The count is asserted first so the fixed five-step loop below cannot index past the list.
    ASSERT_EQ(instruments.size(), 5);
    const QStringList ids{"harmonium", "guitar", "piano", "sitar", "drums"};
    const QStringList texts{"[ HARMONIUM ]", "GUITAR", "PIANO", "SITAR", "DRUMS"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(instruments[i].attribute("data-instrument"), ids[i]);
        EXPECT_EQ(instruments[i].text(), texts[i]);
        EXPECT_EQ(instruments[i].hasClass("active"), i == 0);
    }

    // Six presets, none active at load. Each carries its key in data-preset and its tooltip in
    // title, and the tooltip is compared after UTF-8 conversion because of the em dash.
    const QList<Element> presets = doc.byClass("preset-btn");
    ASSERT_EQ(presets.size(), 6);
    const struct {
        const char* id;
        const char* label;
        const char* tooltip;
    } expected[] = {
        {"drone", "DRONE", "Harmonium + Vibrato + Cymatics \u2014 Deep meditative drone"},
        {"raga", "RAGA", "Sitar + Pitch + Cymatics \u2014 Classical Indian meend"},
        {"glitch", "GLITCH", "Drums + Chaos + Spectrum \u2014 Break everything"},
        {"nocturne", "NOCTURNE", "Piano + Filter + Waveform \u2014 Moonlight tone sweep"},
        {"shred", "SHRED", "Guitar + Harmonics + Spectrum \u2014 Bright to dark"},
        {"meditation", "MEDITATION", "Harmonium + Harmonics + Cymatics \u2014 Reveal overtones"},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(presets[i].attribute("data-preset"), expected[i].id);
        EXPECT_EQ(presets[i].text(), expected[i].label);
        EXPECT_EQ(presets[i].attribute("title"), QString::fromUtf8(expected[i].tooltip));
        EXPECT_FALSE(presets[i].hasClass("active"));
    }
}

// For each range this checks the bounds, the step, the value as a string, the companion value
// label and the caption row that the value is drawn in.
TEST(ScreenTree, RangesHaveBoundsStepsDefaultsAndValueLabels)
{
    auto window = shownWindow();
    const Document doc = window->document();
    const struct {
        const char* id;
        int minimum, maximum, step, initial;
        const char* label;  // the texts of the label row, joined
    } expected[] = {
        {"particle-count", 5000, 30000, 1000, 15000, "PARTICLES: 15000"},
        {"particle-speed", 2, 20, 1, 8, "SPEED: 8"},
        {"trail-length", 5, 50, 1, 15, "TRAILS: 15"},
        {"chladni-m", 1, 10, 1, 3, "M: 3"},
        {"chladni-n", 1, 10, 1, 5, "N: 5"},
        {"inst-volume", 10, 100, 5, 70, "VOLUME: 70%"},
        {"inst-reverb", 0, 100, 5, 30, "REVERB: 30%"},
        {"inst-brightness", 0, 100, 5, 50, "BRIGHTNESS: 50%"},
        {"amp-drive", 0, 100, 5, 0, "DRIVE: 0%"},
        {"amp-tone", 0, 100, 5, 60, "TONE: 60%"},
    };
    for (const auto& e : expected) {
        Element element = doc.byId(e.id);
        auto* range = element.as<Range>();
        ASSERT_NE(range, nullptr) << e.id;
        EXPECT_EQ(range->rangeMinimum(), e.minimum) << e.id;
        EXPECT_EQ(range->rangeMaximum(), e.maximum) << e.id;
        EXPECT_EQ(range->rangeStep(), e.step) << e.id;
        EXPECT_EQ(element.value(), QString::number(e.initial)) << e.id;
        // The value label's id is the range id plus "-val". For example, particle-count-val must
        // read 15000, the same number element.value() reports.
        EXPECT_EQ(doc.byId(QString::fromLatin1(e.id) + "-val").text(), QString::number(e.initial)) << e.id;

        // Joins the texts of every QLabel in the group with no separator and skips the help tip,
        // which is itself a QLabel. The row must then read, for example, "PARTICLES: 15000". The
        // skip matches the fully qualified class name, so it only works while the tip's metaobject
        // reports lido::ui::HelpTip.
        QString row;
        for (QLabel* label : element.closest("control-group").widget()->findChildren<QLabel*>())
            if (!label->inherits("lido::ui::HelpTip"))
                row += label->text();
        EXPECT_EQ(row, e.label) << e.id;
    }
    // octave-shift sits outside the table because only its bounds and start value are asserted.
    // Its range is asymmetric, -2 to 3, and it starts at 0, read through intValue rather than as a
    // string.
    auto* octave = doc.byId("octave-shift").as<Range>();
    ASSERT_NE(octave, nullptr);
    EXPECT_EQ(octave->rangeMinimum(), -2);
    EXPECT_EQ(octave->rangeMaximum(), 3);
    EXPECT_EQ(doc.byId("octave-shift").intValue(), 0);
}

// Each selector is compared as whole ordered lists of option values and visible texts, then its
// current value, then the shown text that pairs with that value.
TEST(ScreenTree, SelectorsHaveOptionsDefaultsAndTooltips)
{
    auto window = shownWindow();
    const Document doc = window->document();
    const struct {
        const char* id;
        QStringList values;
        QStringList texts;
        const char* initial;
    } expected[] = {
        {"expression-mode", {"volume", "pitch", "filter", "harmonics", "vibrato", "chaos"},
         {"Volume", "Pitch", "Filter", "Harmonics", "Vibrato", "Chaos"}, "pitch"},
        {"viz-mode", {"cymatics", "waveform", "spectrum"}, {"Cymatics", "Waveform", "Spectrum"}, "cymatics"},
        {"plate-shape", {"circle", "square"}, {"Circle", "Square"}, "circle"},
        {"theme-select", {"rust", "obsidian", "forest", "cobalt", "ember", "bone"},
         {"Rust", "Obsidian", "Forest", "Cobalt", "Ember", "Bone"}, "rust"},
        {"font-select",
         {"'JetBrains Mono', monospace", "'Space Mono', monospace", "'Martian Mono', monospace",
          "'IBM Plex Mono', monospace", "'Fira Code', monospace"},
         {"JetBrains Mono", "Space Mono", "Martian Mono", "IBM Plex Mono", "Fira Code"},
         "'JetBrains Mono', monospace"},
        {"sound-variant", {"synth"}, {"Synthesized"}, "synth"},
        {"amp-type", {"clean", "crunch", "overdrive", "highgain", "fuzz"},
         {"Clean", "Crunch", "Overdrive", "High Gain", "Fuzz"}, "clean"},
        {"fx-chorus", {"off", "subtle", "deep"}, {"Off", "Subtle", "Deep"}, "off"},
        {"fx-delay", {"off", "short", "long", "dotted"}, {"Off", "Short", "Long", "Dotted"}, "off"},
        {"song-input-mode", {"keyboard", "lid", "autoplay"}, {"Keyboard", "Lid Tilt", "Autoplay"}, "keyboard"},
    };
    for (const auto& e : expected) {
        Element element = doc.byId(e.id);
        // A null from as<Selector>() fails this ASSERT and ends the test, so the option accessors
        // below never run on an element that is not a selector.
        ASSERT_TRUE(element.as<Selector>()) << e.id;
        QStringList values, texts;
        for (int i = 0; i < element.optionCount(); ++i) {
            values.append(element.optionValue(i));
            texts.append(element.optionText(i));
        }
        EXPECT_EQ(values, e.values) << e.id;
        EXPECT_EQ(texts, e.texts) << e.id;
        EXPECT_EQ(element.value(), e.initial) << e.id;
        // indexOf finds the initial value's position in the expected values, and the text at that
        // position must be shown. For example, "pitch" sits at index 1, so "Pitch" is expected.
        // Every table entry must keep its initial inside its own values list.
        EXPECT_EQ(element.as<Selector>()->currentText(), e.texts[e.values.indexOf(e.initial)]) << e.id;
    }

    // The six tooltips are listed in the expression-mode option order checked above, volume first
    // and chaos last, and are matched to the options by index.
    const QStringList tooltips{
        "Lid angle controls how loud the instrument plays",
        "Lid angle bends the pitch up/down \u2014 like a whammy bar",
        "Lid angle sweeps a frequency filter \u2014 creates wah-wah or muffled-to-bright tones",
        "Lid angle reveals overtones \u2014 open lid = pure tone, closed = rich harmonics",
        "Lid angle controls vibrato speed and depth \u2014 wobble effect on pitch",
        "Lid angle controls random pitch shifts, filter sweeps, and glitchy effects",
    };
    Element mode = doc.byId("expression-mode");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mode.optionTooltip(i), tooltips[i]);

    // Control labels above the selectors.
    const struct {
        const char* id;
        const char* label;
    } labels[] = {{"expression-mode", "LID CONTROLS"}, {"viz-mode", "VIZ MODE"}, {"plate-shape", "SHAPE"},
                  {"theme-select", "THEME"}, {"font-select", "FONT"}, {"sound-variant", "SOUND"},
                  {"amp-type", "AMP MODEL"}, {"fx-chorus", "CHORUS"}, {"fx-delay", "DELAY"},
                  {"song-select", "SONG"}, {"song-input-mode", "INPUT"}};
    // The caption is taken as the first QLabel in the group's depth-first child order, so
    // inserting a label before it changes what is read. song-select is checked only here, not in
    // the option table.
    for (const auto& l : labels) {
        auto* group = doc.byId(l.id).closest("control-group").widget();
        ASSERT_TRUE(group) << l.id;
        EXPECT_EQ(group->findChildren<QLabel*>().value(0)->text(), l.label) << l.id;
    }
}

TEST(ScreenTree, SectionsAndHelpTips)
{
    auto window = shownWindow();
    const Document doc = window->document();
    // The guitar's controls join the screen when first asked for.
    ASSERT_TRUE(doc.byId("guitar-controls").exists());
    // The section labels are gathered by class in document order, so both the set of seven
    // captions and their sequence are asserted.
    QStringList sections;
    for (const Element& section : doc.byClass("control-section-label"))
        sections.append(section.text());
    EXPECT_EQ(sections, QStringList({"CYMATICS", "DISPLAY", "MIDI & OSC OUT", "MASTER", "AMP", "FX", "PLAY ALONG"}));

    // An empty help string passes when the control's group has no HelpTip as well as when its tip
    // has empty text.
    const struct {
        const char* id;
        const char* help;
    } tips[] = {
        {"expression-mode", "Choose what your MacBook lid angle controls. Tilting the lid changes the selected "
                            "parameter in real-time as you play."},
        {"viz-mode", "Cymatics: particles settle on vibration nodal lines. Waveform: audio wave shape. Spectrum: "
                     "frequency bars."},
        {"plate-shape", "Plate shape for cymatics \u2014 circle or square. Different shapes produce different nodal "
                        "patterns."},
        {"chladni-m", "Chladni pattern mode number M \u2014 controls how many nodal lines appear horizontally. "
                      "Higher = more complex pattern."},
        {"chladni-n", "Chladni pattern mode number N \u2014 controls vertical nodal lines. Different M+N combos "
                      "create unique patterns."},
        {"particle-count", ""},
        {"inst-volume", ""},
        {"theme-select", ""},
    };
    for (const auto& t : tips)
        EXPECT_EQ(helpTextFor(doc.byId(t.id)), QString::fromUtf8(t.help)) << t.id;

    // Hovering a tip shows its text above it; leaving hides it.
    auto* tip = doc.byId("chladni-m").closest("control-group").widget()->findChild<HelpTip*>();
    // The enter event is built by hand with local and scene points of (7,7) and the matching
    // global point, then sent straight to the tip. This simulates hover without moving the real
    // cursor.
    QEnterEvent enter(QPointF(7, 7), QPointF(7, 7), tip->mapToGlobal(QPointF(7, 7)));
    QApplication::sendEvent(tip, &enter);
    settle();
    QLabel* text = tip->helpTextLabel();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), tip->helpText());
    // The bubble is expected to be exactly 240 pixels wide.
    EXPECT_EQ(text->width(), 240);
    const QPoint tipTop = tip->mapTo(window.get(), QPoint(0, 0));
    // geometry().bottom() is the last row inside the rectangle, so bottom()+1 is the first row
    // below it. Adding 8 leaves an 8-pixel gap above the tip: a tip whose top is at y=300 needs
    // the bubble's bottom row at 291. Because geometry is in parent coordinates and tipTop is in
    // window coordinates, the bubble's origin must match the window's.
    EXPECT_EQ(text->geometry().bottom() + 1 + 8, tipTop.y());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tip, &leave);
    // No settle() call comes before this check, so the Leave handler must hide the bubble
    // synchronously.
    EXPECT_FALSE(text->isVisible());
}

// Each listed element must carry the hidden class and not be displayed at load. The highway canvas
// is hidden through the inactive class instead, and the track list is only checked as not
// displayed.
TEST(ScreenTree, LoadTimeStateAndLayers)
{
    auto window = shownWindow();
    const Document doc = window->document();
    for (const char* id : {"mobile-notice", "tutorial-overlay", "fullscreen-hint", "status-sustain",
                           "guitar-controls", "song-controls"}) {
        EXPECT_TRUE(doc.byId(id).hasClass("hidden")) << id;
        EXPECT_FALSE(doc.byId(id).isDisplayed()) << id;
    }
    EXPECT_TRUE(doc.byId("highway-canvas").hasClass("inactive"));
    EXPECT_FALSE(doc.byId("highway-canvas").isDisplayed());
    EXPECT_FALSE(doc.byId("track-list").isDisplayed());
    EXPECT_TRUE(doc.byId("start-btn").isDisplayed());
    EXPECT_TRUE(doc.byId("guitar-controls").hasClass("instrument-controls"));
    // Exactly one element carries instrument-controls, and it is the guitar panel.
    EXPECT_EQ(doc.byClass("instrument-controls").size(), 1);

    // The start button covers the whole window, above everything.
    const QPoint centre = window->rect().center();
    // Equality with window->rect() means origin (0,0) and full size, which only holds as window
    // coordinates while the button's origin matches the window's.
    EXPECT_EQ(doc.byId("start-btn").widget()->geometry(), window->rect());
    // childAt returns the topmost visible child at a point, so this checks stacking order, not
    // just coverage.
    EXPECT_EQ(window->childAt(centre), doc.byId("start-btn").widget());
    // The tutorial lies below the start button, the phone notice above it.
    doc.byId("tutorial-overlay").removeClass("hidden");
    EXPECT_EQ(window->childAt(centre), doc.byId("start-btn").widget());
    doc.byId("start-btn").addClass("hidden");
    // With the start button hidden, the hit lands on the overlay or one of its descendants, such
    // as its backdrop or card.
    EXPECT_TRUE(doc.byId("tutorial-overlay").widget()->isAncestorOf(window->childAt(centre)));
    doc.byId("mobile-notice").removeClass("hidden");
    QWidget* top = window->childAt(centre);
    // The notice may be hit directly or through one of its own child labels, so either form
    // passes.
    EXPECT_TRUE(top == doc.byId("mobile-notice").widget() || doc.byId("mobile-notice").widget()->isAncestorOf(top));
}

// Hiding an element must free its space in the layout: the bar below presets moves up by the
// presets' height and returns to its old y when the class is removed.
TEST(ScreenTree, HiddenTakesAnElementOutOfItsLayout)
{
    auto window = shownWindow();
    const Document doc = window->document();
    QWidget* bar = doc.byId("expression-bar").widget();
    QWidget* presets = doc.byId("presets").widget();
    const int barTop = bar->y();
    // Without a nonzero height the expected shift would be zero, and the check below would pass
    // even if hiding freed no space.
    ASSERT_GT(presets->height(), 0);

    doc.byId("presets").addClass("hidden");
    settle();
    EXPECT_FALSE(presets->isVisible());
    // presets->height() is read after hiding. A hidden widget keeps its last geometry, so this is
    // still the height it had in the layout.
    EXPECT_EQ(bar->y(), barTop - presets->height());

    doc.byId("presets").removeClass("hidden");
    settle();
    EXPECT_TRUE(presets->isVisible());
    EXPECT_EQ(bar->y(), barTop);
}

// The grab is saved as PNG, read back and converted to RGB32, so the sampled colours are those
// that survive encoding, with alpha dropped.
TEST(ScreenTree, GrabbedScreenShowsTheRustTheme)
{
    auto window = shownWindow();
    const Document doc = window->document();
    doc.byId("start-btn").addClass("hidden");
    // Keys are set so the keyboard has something to draw for the pixel counts at the end.
    window->keyboard()->setKeys(twoOctaveKeys());
    settle();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("screen.png");
    ASSERT_TRUE(window->grab().save(path));
    const QImage screen = QImage(path).convertToFormat(QImage::Format_RGB32);
    // The size is fixed at 1400 by 900 so the sampled points are meaningful: (700,45) lies near
    // the top centre and (0,450) on the left edge at mid-height.
    ASSERT_EQ(screen.size(), QSize(1400, 900));

    // Despite its name, dark is a darker cream, the colour inside the visualizer frame.
    const QColor cream("#f0e6d3"), rust("#8b3a2a"), dark("#e4d8c4");
    // The page is cream, the window edge and the title rust.
    EXPECT_TRUE(closeTo(screen.pixelColor(700, 45), cream));
    EXPECT_TRUE(closeTo(screen.pixelColor(0, 450), rust));
    QWidget* title = doc.byId("header").widget()->findChildren<QLabel*>().value(0);
    // Rust pixels are counted over the title's own grab rather than sampled at one point, so glyph
    // shape and antialiasing don't matter as long as more than 100 match.
    EXPECT_GT(countPixels(grabOver(window.get(), title), rust), 100);
    // The visualizer frame is the darker cream inside a rust border.
    QWidget* frame = doc.byId("viz-container").widget();
    const QPoint inside = frame->mapTo(window.get(), frame->rect().center());
    EXPECT_TRUE(closeTo(screen.pixelColor(inside), dark));
    // The keys are drawn: rust black keys over cream-white ones.
    EXPECT_GT(countPixels(grabOver(window.get(), window->keyboard()), rust), 2000);
    // The white keys' colour #efe3cf differs from the cream page, so this count comes from the
    // keys, not the background.
    EXPECT_GT(countPixels(grabOver(window.get(), window->keyboard()), QColor("#efe3cf"), 2), 10000);
}

}  // namespace
}  // namespace lido::ui::test
