// The element handle: null safety, classes that restyle, attributes, values
// of selectors and ranges, event hooks and child lists.
#include "UiTestSupport.h"

#include "ui/ClassList.h"
#include "ui/FontTable.h"
#include "ui/Fonts.h"
#include "ui/FormControls.h"
#include "ui/StyleVariables.h"
#include "ui/TrackChip.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QFrame>
#include <QLabel>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace lido::ui::test {
namespace {

// Every setter and reader is called on a handle to an id the document lacks. The test passes only
// if none of the calls crashes, the onClick lambda never runs (its FAIL would fire on click) and
// each reader returns its empty default.
TEST(Element, MissingElementIgnoresEveryCall)
{
    auto window = shownWindow();
    Element missing = window->document().byId("no-such-element");
    EXPECT_FALSE(missing.exists());
    missing.setText("x");
    missing.addClass("active");
    missing.setAttribute("data-note", "C4");
    missing.setValue("5");
    missing.addOption("a", "A");
    missing.setStyleWidthPercent(50);
    missing.setEnabled(false);
    missing.onClick([] { FAIL(); });
    missing.click();
    missing.clearChildren();
    EXPECT_EQ(missing.text(), "");
    EXPECT_FALSE(missing.hasClass("active"));
    EXPECT_EQ(missing.attribute("data-note"), "");
    EXPECT_EQ(missing.value(), "");
    EXPECT_EQ(missing.optionCount(), 0);
    EXPECT_FALSE(missing.closest("control-group").exists());
    // byClass answers an unknown class with an empty list, not with a null handle.
    EXPECT_TRUE(window->document().byClass("no-such-class").isEmpty());

    // A handle outlives its widget safely.
    Element chord = window->document().byId("chord-display");
    // Resetting the window destroys the label while the handle still points at it, so exists()
    // must turn false and setText must do nothing.
    window.reset();
    EXPECT_FALSE(chord.exists());
    chord.setText("C");
}

// The palette is read straight after each class change with no settle(), so adding or removing a
// class must restyle the widget at once.
TEST(Element, ClassesRestyleTheElement)
{
    auto window = shownWindow();
    // QList::value(1) takes the second inst-btn. If the list were shorter it would give a default
    // Element, and the ASSERT below would then stop the test.
    Element guitar = window->document().byClass("inst-btn").value(1);
    auto* button = guitar.as<QPushButton>();
    ASSERT_NE(button, nullptr);
    const QColor dim("#a85e4e"), accent("#8b3a2a");
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), dim);

    guitar.addClass("active");
    EXPECT_TRUE(guitar.hasClass("active"));
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), accent);
    // Without a second argument toggleClass flips the class and returns whether it is now present;
    // active was on, so it returns false.
    EXPECT_FALSE(guitar.toggleClass("active"));
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), dim);
    // Forcing the class on twice must not add it twice. The list then holds active once, after
    // inst-btn, in the order the classes were added.
    guitar.toggleClass("active", true);
    guitar.toggleClass("active", true);
    EXPECT_EQ(guitar.classes(), QStringList({"inst-btn", "active"}));

    // Classes on a container restyle its descendants: a recording chip's text.
    Element tracks = window->document().byId("track-list");
    // The chip carries its classes in the "class" dynamic property as a QStringList, the same
    // place Element(chip).addClass changes below.
    auto* chip = new QFrame;
    chip->setProperty("class", QStringList{"track-chip"});
    auto* label = new QLabel("1: HARM", chip);
    tracks.appendChild(chip);
    // appendChild reparents the chip into the track list; settle lets the styling reach the new
    // label before its palette is read.
    settle();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), dim);
    // The class goes on the parent frame, yet the child label's colour changes with no settle, so
    // a class change restyles descendants too.
    Element(chip).addClass("recording");
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("#c0392b"));
    // Muting is drawn with a QGraphicsOpacityEffect rather than palette colours. Removing the
    // class removes the effect entirely, rather than setting it to full opacity.
    Element(chip).addClass("muted");
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(chip->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.35);
    Element(chip).removeClass("muted");
    EXPECT_EQ(chip->graphicsEffect(), nullptr);
}

// The chips' row is kept whether or not it holds chips: when the first take's
// chip comes (or the last goes) the transport buttons stay where a player
// last pressed them, and so does everything else; in every font.
TEST(Element, TheChipsRowIsKeptSoNothingMovesWhenTheFirstChipComes)
{
    auto window = shownWindow();
    // The bundled fonts are registered so every value in fontTable can resolve while the loop
    // switches between them.
    registerBundledFonts();
    const Document doc = window->document();
    Element tracks = doc.byId("track-list");
    const char* fixed[] = {"rec-btn", "stop-btn", "play-btn", "clear-btn", "export-btn", "keyboard-area",
                           "transport-status"};
    // Positions are mapped into window coordinates, so a shift caused by any ancestor's layout
    // shows up, not only a move inside the widget's own parent.
    auto positions = [&] {
        std::vector<QRect> at;
        for (const char* id : fixed) {
            QWidget* w = doc.byId(id).widget();
            at.push_back(QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()));
        }
        return at;
    };
    for (const FontChoice& font : fontTable) {
        SCOPED_TRACE(font.value);
        StyleVariables vars = StyleVariables::defaults();
        vars.font = QString::fromUtf8(font.value);
        // Only the font variable changes; settle lets the restyled layout finish before the
        // baseline positions are taken.
        window->setStyleVariables(vars);
        settle();
        // The track list is hidden here, yet the equality checks below show its row still keeps
        // its room.
        EXPECT_FALSE(tracks.isDisplayed());
        const std::vector<QRect> before = positions();

        // This chip's fifth field is false; the muted-chip test below sets it true.
        TrackChip chip = makeTrackChip({0, "HARM", 0, true, false});
        tracks.appendChild(chip.chip);
        settle();
        EXPECT_TRUE(tracks.isDisplayed());
        EXPECT_GT(chip.chip->height(), 10);
        // Besides moving nothing, the reserved row must be tall enough to hold a whole chip in
        // every font.
        EXPECT_TRUE(tracks.widget()->rect().contains(chip.chip->geometry())) << "the chip is cut off";
        const std::vector<QRect> with = positions();
        for (size_t i = 0; i < with.size(); ++i) EXPECT_EQ(with[i], before[i]) << fixed[i];

        // Emptying the list hides it again, and each fixed widget must come back to exactly its
        // baseline rectangle.
        tracks.clearChildren();
        settle();
        EXPECT_FALSE(tracks.isDisplayed());
        EXPECT_EQ(positions(), before);
    }
}

// A chip made for a muted track is drawn faded, as one muted later is: its
// text and border stand out from the background far less than a live one's.
TEST(Element, AMutedChipLooksMuted)
{
    auto window = shownWindow();
    // The start button is hidden first, as in the other tests that read screen pixels.
    window->document().byId("start-btn").addClass("hidden");
    Element tracks = window->document().byId("track-list");
    TrackChip live = makeTrackChip({0, "HARM", 3, false, false});
    TrackChip muted = makeTrackChip({1, "DRUM", 3, false, true});
    tracks.appendChild(live.chip);
    tracks.appendChild(muted.chip);
    settle();
    // A track created muted also labels its mute button UN, not only its fade.
    EXPECT_EQ(muted.mute->text(), "UN");
    // One grab of the whole window; both chips are measured from this same image.
    const QImage shot = window->grab().toImage();
    const QColor background = StyleVariables::defaults().colour("--bg");
    // contrast returns the largest sum of per-channel differences from --bg over every pixel in
    // the chip's rectangle. For example, a pixel 30 off in red, 20 in green and 10 in blue scores
    // 60.
    auto contrast = [&](QWidget* chip) {
        const QRect r(chip->mapTo(window.get(), QPoint(0, 0)), chip->size());
        int most = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                most = std::max(most, std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                                          + std::abs(c.blue() - background.blue()));
            }
        return most;
    };
    const int liveContrast = contrast(live.chip);
    // The live chip must clear 60 so that the halving check below means something.
    EXPECT_GT(liveContrast, 60);
    EXPECT_LT(contrast(muted.chip), liveContrast * 0.5);
}

TEST(Element, AttributesAndTitles)
{
    auto window = shownWindow();
    Element key = window->document().byId("octave-down");
    EXPECT_FALSE(key.hasAttribute("data-note"));
    key.setAttribute("data-note", "C4");
    EXPECT_TRUE(key.hasAttribute("data-note"));
    EXPECT_EQ(key.attribute("data-note"), "C4");
    key.setAttribute("title", "Lower octave");
    // A title attribute also becomes the widget's tooltip and still reads back as an attribute.
    EXPECT_EQ(key.widget()->toolTip(), "Lower octave");
    EXPECT_EQ(key.attribute("title"), "Lower octave");
    // An attribute named like a widget property stays an attribute.
    key.setAttribute("enabled", "false");
    // Attributes are stored apart from Qt properties, so this string does not disable the button.
    EXPECT_TRUE(key.isEnabled());
}

// sendEvent delivers the press and the release synchronously, so the widget has handled both
// before typeKey returns.
void typeKey(QWidget* w, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(w, &release);
}

// A selector that was never opened has no list yet; the keyboard works on it
// as on one that was, and its list, when it comes, holds every option.
TEST(Element, ASelectorNeverOpenedAnswersTheKeyboard)
{
    auto window = shownWindow();
    auto* selector = window->document().byId("viz-mode").as<Selector>();
    ASSERT_NE(selector, nullptr);
    // No item view exists yet: the popup list is made only when the selector is first opened.
    EXPECT_TRUE(selector->findChildren<QAbstractItemView*>().isEmpty());
    const QSize before = selector->size();
    int changes = 0;
    // userChanged counts only changes made through input, here the keystrokes.
    QObject::connect(selector, &Selector::userChanged, [&] { ++changes; });
    selector->setFocus();

    // Typing s picks the option whose text starts with it, spectrum, and counts as one user
    // change.
    typeKey(selector, Qt::Key_S, {}, QStringLiteral("s"));
    EXPECT_EQ(selector->value(), "spectrum");
    EXPECT_EQ(changes, 1);

    // Alt+Down opens the popup; settle lets it show before popupList() is read.
    typeKey(selector, Qt::Key_Down, Qt::AltModifier);
    settle();
    QAbstractItemView* list = selector->popupList();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->model()->rowCount(), 3);
    EXPECT_GE(list->width(), selector->width() - 2);
    // Up from spectrum lands on waveform, the option above it, and Return commits it and closes
    // the list, counting a second user change.
    typeKey(list, Qt::Key_Up);
    typeKey(list, Qt::Key_Return);
    settle();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(selector->value(), "waveform");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(selector->size(), before);  // the list's coming moves nothing
}

TEST(Element, SelectorValues)
{
    auto window = shownWindow();
    Element mode = window->document().byId("expression-mode");
    int changes = 0;
    mode.onChange([&] { ++changes; });

    // A value set by the program raises no change event, so changes stays 0.
    mode.setValue("chaos");
    EXPECT_EQ(mode.value(), "chaos");
    EXPECT_EQ(changes, 0);  // set by the program: no change event

    // A value that matches no option shows no choice.
    mode.setValue("warp");
    // The earlier chaos is not kept either: both the value and the shown text become empty.
    EXPECT_EQ(mode.value(), "");
    EXPECT_EQ(mode.as<Selector>()->currentText(), "");

    // setValueAsUser raises onChange only when the value differs, which the repeat with filter
    // shows.
    mode.setValueAsUser("filter");
    EXPECT_EQ(mode.value(), "filter");
    EXPECT_EQ(changes, 1);
    mode.setValueAsUser("filter");
    EXPECT_EQ(changes, 1);  // no change, no event

    // Options are rebuilt as the instrument's sound variants are.
    Element sound = window->document().byId("sound-variant");
    sound.clearOptions();
    sound.addOption("synth", "Synthesized");
    sound.addOption("guitar:nylon", "Nylon", "Nylon string samples");
    EXPECT_EQ(sound.optionCount(), 2);
    // The first option added to the emptied selector becomes current with no setValue.
    EXPECT_EQ(sound.value(), "synth");
    // The third argument of addOption is the tooltip, read back by the option's position.
    EXPECT_EQ(sound.optionTooltip(1), "Nylon string samples");

    // Options are enabled and disabled by value, one at a time; volume is unaffected.
    mode.setOptionEnabled("pitch", false);
    EXPECT_FALSE(mode.isOptionEnabled("pitch"));
    EXPECT_TRUE(mode.isOptionEnabled("volume"));
    mode.setOptionEnabled("pitch", true);
    EXPECT_TRUE(mode.isOptionEnabled("pitch"));
}

TEST(Element, RangeValuesSnapToTheirSteps)
{
    auto window = shownWindow();
    Element volume = window->document().byId("inst-volume");  // 10 to 100, step 5
    int inputs = 0;
    volume.onInput([&] { ++inputs; });

    const struct {
        const char* set;
        int shown;
    } cases[] = {{"62", 60}, {"63", 65}, {"0", 10}, {"250", 100}, {"72.6", 75}, {"junk", 75}};
    for (const auto& c : cases) {
        volume.setValue(QString::fromLatin1(c.set));
        EXPECT_EQ(volume.intValue(), c.shown) << c.set;
        EXPECT_EQ(volume.value(), QString::number(c.shown)) << c.set;
    }
    // Programmatic sets raise no input event, however many cases ran.
    EXPECT_EQ(inputs, 0);

    volume.setValueAsUser("40");
    EXPECT_EQ(volume.intValue(), 40);
    EXPECT_EQ(inputs, 1);

    Element particles = window->document().byId("particle-count");
    // particle-count snaps as well: 17499 comes back as 17000.
    particles.setValue(17499);
    EXPECT_EQ(particles.intValue(), 17000);
    Element octave = window->document().byId("octave-shift");
    // Negative values are kept and read back with their sign.
    octave.setValue(-2);
    EXPECT_EQ(octave.value(), "-2");
}

TEST(Element, ClickHandlersCanBeReplaced)
{
    auto window = shownWindow();
    Element next = window->document().byId("tutorial-next");
    int first = 0, second = 0;
    next.onClick([&] { ++first; });
    next.click();
    EXPECT_EQ(first, 1);

    // first stays at 1 after two more clicks, so removeEventHandlers detached the old handler
    // before the new one was attached.
    next.removeEventHandlers();
    next.onClick([&] { ++second; });
    next.click();
    next.click();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(Element, DisabledControlsAndGroupsFade)
{
    auto window = shownWindow();
    const Document doc = window->document();
    Element brightness = doc.byId("inst-brightness");
    // Disabling a control fades it with an opacity effect at 0.35; enabling it again removes the
    // effect entirely.
    brightness.setEnabled(false);
    EXPECT_FALSE(brightness.isEnabled());
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(brightness.widget()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.35);
    brightness.setEnabled(true);
    EXPECT_EQ(brightness.widget()->graphicsEffect(), nullptr);

    Element group = brightness.closest("control-group");
    // setStyleOpacity puts an effect with exactly the given opacity on the group found by
    // closest().
    group.setStyleOpacity(0.3);
    fade = qobject_cast<QGraphicsOpacityEffect*>(group.widget()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.3);

    QStringList inGuitar;
    // formControls lists the container's controls in a fixed order, which the expected list pins
    // down.
    for (const Element& control : doc.byId("guitar-controls").formControls())
        inGuitar.append(control.id());
    EXPECT_EQ(inGuitar, QStringList({"amp-type", "amp-drive", "amp-tone", "fx-chorus", "fx-delay"}));
}

}  // namespace
}  // namespace lido::ui::test
