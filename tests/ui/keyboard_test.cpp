// The on-screen key row: its keys, their places and the pointer hooks.
#include "UiTestSupport.h"

#include "ui/Fonts.h"

#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace lido::ui::test {
namespace {

void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The lower part of a white key, below the black keys.
QPoint lowerPartOf(QWidget* key)
{
    return QPoint(key->geometry().center().x(), key->geometry().bottom() - 4);
}

TEST(Keyboard, TwentyFiveKeysWithClassesNotesAndTitles)
{
    auto window = shownWindow();
    KeyboardWidget* keyboard = window->keyboard();
    EXPECT_EQ(window->document().byId("keyboard").widget(), keyboard);
    EXPECT_TRUE(window->document().byClass("key").isEmpty());

    keyboard->setKeys(twoOctaveKeys());
    settle();
    const QList<Element> keys = window->document().byClass("key");
    ASSERT_EQ(keys.size(), 25);
    const std::vector<KeySpec> expected = twoOctaveKeys();
    int blacks = 0;
    for (int i = 0; i < 25; ++i) {
        const Element& key = keys[i];
        EXPECT_EQ(key.attribute("data-note"), expected[i].note);
        EXPECT_EQ(key.attribute("title"), expected[i].title);
        EXPECT_EQ(key.hasClass("black"), expected[i].black) << i;
        EXPECT_EQ(key.hasClass("white"), !expected[i].black) << i;
        EXPECT_FALSE(key.hasClass("active"));
        QStringList lines;
        for (QLabel* label : key.widget()->findChildren<QLabel*>())
            lines.append(label->property("class").toStringList().value(0) + "=" + label->text());
        EXPECT_EQ(lines, QStringList({"note-label=" + expected[i].note, "key-label=" + expected[i].label}));
        blacks += expected[i].black;
    }
    EXPECT_EQ(blacks, 10);
    EXPECT_EQ(keys[0].attribute("title"), "Press Z \u2192 C3");
    EXPECT_EQ(keys[24].attribute("data-note"), "C5");

    // The row is centred in the keyboard.
    const int left = keys[0].widget()->x();
    const int right = keys[24].widget()->geometry().right();
    EXPECT_NEAR(left, keyboard->width() - 1 - right, 1);
    // 15 white keys of 42 px with 1-pixel gaps between all 25 keys.
    EXPECT_EQ(right - left + 1, 15 * 42 + 24);

    // Rebuilding replaces every key and starts without highlights.
    keyboard->keyForNote("E3").addClass("active");
    keyboard->setKeys(twoOctaveKeys());
    settle();
    EXPECT_EQ(window->document().byClass("key").size(), 25);
    EXPECT_FALSE(keyboard->keyForNote("E3").hasClass("active"));
}

TEST(Keyboard, ActiveKeysAreDrawnPressed)
{
    auto window = shownWindow();
    window->keyboard()->setKeys(twoOctaveKeys());
    window->document().byId("start-btn").addClass("hidden");
    settle();
    QWidget* white = window->keyboard()->keyForNote("E3").widget();
    QWidget* black = window->keyboard()->keyForNote("F#3").widget();
    const QColor whiteRest("#efe3cf"), whitePressed("#e0d0b8"), blackRest("#8b3a2a"), blackPressed("#6b2a1a");
    // Left of the labels: E3's lower left, clear of the black key beside it.
    const QPoint onWhite(3, white->height() - 4), onBlack(3, 5);
    auto colourAt = [&](QWidget* key, QPoint p) { return grabOver(window.get(), key).pixelColor(p); };
    EXPECT_TRUE(closeTo(colourAt(white, onWhite), whiteRest, 2));
    EXPECT_TRUE(closeTo(colourAt(black, onBlack), blackRest, 2));
    Element(white).addClass("active");
    Element(black).addClass("active");
    settle();
    EXPECT_TRUE(closeTo(colourAt(white, onWhite), whitePressed, 2));
    EXPECT_TRUE(closeTo(colourAt(black, onBlack), blackPressed, 2));
}

// A new font list sizes the key labels anew: the computer key sits as tall as
// the capitals of the font now shown.
TEST(Keyboard, KeyLabelsFollowAFontChange)
{
    auto window = shownWindow();
    registerBundledFonts();
    window->keyboard()->setKeys(twoOctaveKeys());
    settle();
    QLabel* label = nullptr;
    for (QLabel* candidate : window->keyboard()->keyForNote("C4").widget()->findChildren<QLabel*>())
        if (candidate->property("class").toStringList().contains("key-label"))
            label = candidate;
    ASSERT_NE(label, nullptr);
    const int before = label->height();

    StyleVariables vars = window->styleVariables();
    vars.font = QStringLiteral("'Martian Mono', monospace");
    window->setStyleVariables(vars);
    settle();
    const QFontMetrics metrics(label->font());
    EXPECT_EQ(label->height(), metrics.capHeight() + 2);
    EXPECT_EQ(label->sizeHint().width(), metrics.horizontalAdvance(label->text()));
    // Otherwise the case shows nothing: the two fonts must differ here.
    EXPECT_NE(label->height(), before);
}

TEST(Keyboard, PointerHooksFollowPressDragAndRelease)
{
    auto window = shownWindow();
    KeyboardWidget* keyboard = window->keyboard();
    keyboard->setKeys(twoOctaveKeys());
    settle();
    QStringList log;
    keyboard->setPointerHandlers({
        .down = [&](Element key) { log.append("down " + key.attribute("data-note")); },
        .up = [&](Element key) { log.append("up " + key.attribute("data-note")); },
        .leave = [&](Element key) { log.append("leave " + key.attribute("data-note")); },
        .enter = [&](Element key, bool held) {
            log.append("enter " + key.attribute("data-note") + (held ? " held" : ""));
        },
    });
    QWidget* c4 = keyboard->keyForNote("C4").widget();
    QWidget* cSharp4 = keyboard->keyForNote("C#4").widget();
    QWidget* d4 = keyboard->keyForNote("D4").widget();

    // The black key wins where it covers a white key.
    const QPoint onBlack = cSharp4->geometry().topLeft() + QPoint(3, 20);
    ASSERT_TRUE(c4->geometry().contains(onBlack));
    sendMouse(keyboard, QEvent::MouseMove, onBlack, Qt::NoButton, Qt::NoButton);
    sendMouse(keyboard, QEvent::MouseButtonPress, onBlack, Qt::LeftButton, Qt::LeftButton);
    // Dragging onto the white key below and releasing there.
    sendMouse(keyboard, QEvent::MouseMove, lowerPartOf(d4), Qt::NoButton, Qt::LeftButton);
    sendMouse(keyboard, QEvent::MouseButtonRelease, lowerPartOf(d4), Qt::LeftButton, Qt::NoButton);
    // Moving off the keys while hovering.
    sendMouse(keyboard, QEvent::MouseMove, QPoint(2, 2), Qt::NoButton, Qt::NoButton);

    EXPECT_EQ(log, QStringList({"enter C#4", "down C#4", "leave C#4", "enter D4 held", "up D4", "leave D4"}));
}

}  // namespace
}  // namespace lido::ui::test
