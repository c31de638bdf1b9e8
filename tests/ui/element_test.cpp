// The element handle: null safety, classes that restyle, attributes, values
// of selectors and ranges, event hooks and child lists.
#include "UiTestSupport.h"

#include "ui/ClassList.h"
#include "ui/FormControls.h"

#include <QFrame>
#include <QLabel>
#include <QGraphicsOpacityEffect>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lido::ui::test {
namespace {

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
    EXPECT_TRUE(window->document().byClass("no-such-class").isEmpty());

    // A handle outlives its widget safely.
    Element chord = window->document().byId("chord-display");
    window.reset();
    EXPECT_FALSE(chord.exists());
    chord.setText("C");
}

TEST(Element, ClassesRestyleTheElement)
{
    auto window = shownWindow();
    Element guitar = window->document().byClass("inst-btn").value(1);
    auto* button = guitar.as<QPushButton>();
    ASSERT_NE(button, nullptr);
    const QColor dim("#a85e4e"), accent("#8b3a2a");
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), dim);

    guitar.addClass("active");
    EXPECT_TRUE(guitar.hasClass("active"));
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), accent);
    EXPECT_FALSE(guitar.toggleClass("active"));
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), dim);
    guitar.toggleClass("active", true);
    guitar.toggleClass("active", true);
    EXPECT_EQ(guitar.classes(), QStringList({"inst-btn", "active"}));

    // Classes on a container restyle its descendants: a recording chip's text.
    Element tracks = window->document().byId("track-list");
    auto* chip = new QFrame;
    chip->setProperty("class", QStringList{"track-chip"});
    auto* label = new QLabel("1: HARM", chip);
    tracks.appendChild(chip);
    settle();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), dim);
    Element(chip).addClass("recording");
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("#c0392b"));
    Element(chip).addClass("muted");
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(chip->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.35);
    Element(chip).removeClass("muted");
    EXPECT_EQ(chip->graphicsEffect(), nullptr);
}

TEST(Element, TrackListIsDisplayedOnlyWithChips)
{
    auto window = shownWindow();
    Element tracks = window->document().byId("track-list");
    // The track row takes its height from the main area above it.
    QWidget* keys = window->document().byId("keyboard-area").widget();
    const int keysTop = keys->y();
    EXPECT_FALSE(tracks.isDisplayed());

    auto* chip = new QPushButton("1: HARM");
    tracks.appendChild(chip);
    settle();
    EXPECT_TRUE(tracks.isDisplayed());
    EXPECT_GT(tracks.widget()->height(), 0);
    EXPECT_EQ(keys->y(), keysTop - tracks.widget()->height());

    tracks.clearChildren();
    settle();
    EXPECT_FALSE(tracks.isDisplayed());
    EXPECT_EQ(keys->y(), keysTop);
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
    EXPECT_EQ(key.widget()->toolTip(), "Lower octave");
    EXPECT_EQ(key.attribute("title"), "Lower octave");
    // An attribute named like a widget property stays an attribute.
    key.setAttribute("enabled", "false");
    EXPECT_TRUE(key.isEnabled());
}

TEST(Element, SelectorValues)
{
    auto window = shownWindow();
    Element mode = window->document().byId("expression-mode");
    int changes = 0;
    mode.onChange([&] { ++changes; });

    mode.setValue("chaos");
    EXPECT_EQ(mode.value(), "chaos");
    EXPECT_EQ(changes, 0);  // set by the program: no change event

    // A value that matches no option shows no choice.
    mode.setValue("warp");
    EXPECT_EQ(mode.value(), "");
    EXPECT_EQ(mode.as<Selector>()->currentText(), "");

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
    EXPECT_EQ(sound.value(), "synth");
    EXPECT_EQ(sound.optionTooltip(1), "Nylon string samples");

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
    EXPECT_EQ(inputs, 0);

    volume.setValueAsUser("40");
    EXPECT_EQ(volume.intValue(), 40);
    EXPECT_EQ(inputs, 1);

    Element particles = window->document().byId("particle-count");
    particles.setValue(17499);
    EXPECT_EQ(particles.intValue(), 17000);
    Element octave = window->document().byId("octave-shift");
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
    brightness.setEnabled(false);
    EXPECT_FALSE(brightness.isEnabled());
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(brightness.widget()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.35);
    brightness.setEnabled(true);
    EXPECT_EQ(brightness.widget()->graphicsEffect(), nullptr);

    Element group = brightness.closest("control-group");
    group.setStyleOpacity(0.3);
    fade = qobject_cast<QGraphicsOpacityEffect*>(group.widget()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.3);

    QStringList inGuitar;
    for (const Element& control : doc.byId("guitar-controls").formControls())
        inGuitar.append(control.id());
    EXPECT_EQ(inGuitar, QStringList({"amp-type", "amp-drive", "amp-tone", "fx-chorus", "fx-delay"}));
}

}  // namespace
}  // namespace lido::ui::test
