// What the style sheet cannot do, done in code: the expression label's colour
// switch, the keys under the highway and the narrow-window layouts.
#include "UiTestSupport.h"

#include "ui/ExpressionBar.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace lido::ui::test {
namespace {

// Turns a Latin-1 note name into that key's widget, for checks on geometry.
QWidget* keyFor(MainWindow& window, const char* note)
{
    return window.keyboard()->keyForNote(QString::fromLatin1(note)).widget();
}

TEST(Layout, ExpressionLabelTurnsCreamFromHalfFull)
{
    auto window = shownWindow();
    const Document doc = window->document();
    auto* label = doc.byId("expression-label").as<QLabel>();
    const QColor accent("#8b3a2a"), cream("#f0e6d3");
    const struct {
        double percent;
        QColor colour;
    } cases[] = {{0, accent}, {49, accent}, {49.99, accent}, {50, cream}, {100, cream}, {49, accent}};
    for (const auto& c : cases) {
        doc.byId("expression-fill").setStyleWidthPercent(c.percent);
        // The colour is read straight after the width is set, with no settle, although the fill
        // itself eases, as the next test shows.
        EXPECT_EQ(label->palette().color(QPalette::WindowText), c.colour) << c.percent;
    }
}

TEST(Layout, ExpressionFillFollowsItsWidth)
{
    auto window = shownWindow();
    const Document doc = window->document();
    auto* bar = doc.byId("expression-bar").as<ExpressionBar>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), 18);
    doc.byId("expression-fill").setStyleWidthPercent(37.5);
    // The width eases over 0.1 s; wait it out.
    QElapsedTimer clock;
    clock.start();
    // The loop waits at most 400 ms, four times the ease, handling events in 20 ms slices, and
    // stops as soon as the shown percentage reaches the target.
    while (clock.elapsed() < 400 && bar->shownPercent() != 37.5)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_DOUBLE_EQ(doc.byId("expression-fill").styleWidthPercent(), 37.5);
    // The fill covers 37.5 % of the bar's inner width: for example, an inner width of 400 px gives
    // 150 px, within one pixel.
    EXPECT_NEAR(doc.byId("expression-fill").widget()->width(), bar->contentsRect().width() * 0.375, 1.0);
    EXPECT_EQ(doc.byId("expression-fill").widget()->height(), 17);  // above the bar's bottom border
}

TEST(Layout, KeysShortenWhileTheHighwayShows)
{
    auto window = shownWindow();
    window->keyboard()->setKeys(twoOctaveKeys());
    Element highway = window->document().byId("highway-canvas");
    auto heights = [&] { return std::pair(keyFor(*window, "C4")->height(), keyFor(*window, "C#4")->height()); };
    // These heights are read straight after setKeys with no settle.
    EXPECT_EQ(heights(), std::pair(110, 72));

    highway.removeClass("inactive");
    settle();
    EXPECT_TRUE(highway.isDisplayed());
    EXPECT_EQ(highway.widget()->height(), 220);
    EXPECT_EQ(heights(), std::pair(70, 46));

    highway.addClass("inactive");
    settle();
    EXPECT_FALSE(highway.isDisplayed());
    // Hiding the highway again restores the full key heights, so the shortening is undone rather
    // than kept.
    EXPECT_EQ(heights(), std::pair(110, 72));
}

TEST(Layout, NarrowWindowsStackThePanelsAndShrinkTheKeys)
{
    auto window = shownWindow();
    window->keyboard()->setKeys(twoOctaveKeys());
    const Document doc = window->document();
    QWidget* left = doc.byId("controls").widget();
    QWidget* centre = doc.byId("visualizer-panel").widget();
    QWidget* right = doc.byId("right-panel").widget();
    auto place = [&](QWidget* w) { return w->mapTo(window.get(), QPoint(0, 0)); };

    // Side by side at full width: 300 px, the rest, 300 px.
    EXPECT_EQ(place(left).y(), place(centre).y());
    EXPECT_EQ(place(centre).y(), place(right).y());
    EXPECT_EQ(left->width(), 300);
    EXPECT_EQ(right->width(), 300);
    EXPECT_LT(place(left).x(), place(centre).x());
    EXPECT_LT(place(centre).x(), place(right).x());

    const struct {
        int width;
        int white, whiteHeight, black, blackHeight, overlap;
    } cases[] = {
        {900, 32, 100, 22, 65, 11},
        {480, 26, 85, 18, 55, 9},
        {1400, 42, 110, 28, 72, 14},
    };
    for (const auto& c : cases) {
        window->resize(c.width, 900);
        settle();
        if (c.width <= 900) {
            // One column: left panel, visualizer, right panel, full width.
            EXPECT_EQ(place(left).x(), place(centre).x()) << c.width;
            EXPECT_EQ(place(centre).x(), place(right).x()) << c.width;
            EXPECT_LT(place(left).y(), place(centre).y()) << c.width;
            EXPECT_LT(place(centre).y(), place(right).y()) << c.width;
            // When stacked, each panel takes the scroll area's viewport width.
            EXPECT_EQ(left->width(), doc.byId("main-area").as<QScrollArea>()->viewport()->width()) << c.width;
            // The header turns into a column too.
            QWidget* selector = doc.byId("instrument-selector").widget();
            QWidget* title = doc.byId("header").widget()->findChild<QLabel*>();
            EXPECT_GT(selector->y(), title->y()) << c.width;
        }
        QWidget* white = keyFor(*window, "C4");
        QWidget* black = keyFor(*window, "C#4");
        QWidget* nextWhite = keyFor(*window, "D4");
        EXPECT_EQ(white->size(), QSize(c.white, c.whiteHeight)) << c.width;
        EXPECT_EQ(black->size(), QSize(c.black, c.blackHeight)) << c.width;
        // The black key sits over the 1-pixel gaps around it, reaching its
        // overlap into each neighbour's side (less the gap).
        EXPECT_EQ(nextWhite->x() - (white->x() + white->width()), 2) << c.width;
        // At 1400 the black key is 28 wide, with an overlap of 14. It starts 13 px inside C4's
        // right edge, crosses the 2 px between the white keys and reaches 13 px into D4: 13 + 2 +
        // 13 = 28. The other widths follow the same sum, 10 + 2 + 10 and 8 + 2 + 8.
        EXPECT_EQ(white->x() + white->width() - black->x(), c.overlap - 1) << c.width;
        EXPECT_EQ(black->x() + black->width() - nextWhite->x(), c.overlap - 1) << c.width;
    }
}

TEST(Layout, NarrowTypeIsSmaller)
{
    auto window = shownWindow();
    const Document doc = window->document();
    QWidget* title = doc.byId("header").widget()->findChild<QLabel*>();
    const struct {
        int width;
        int title, chord;
    } cases[] = {{1400, 38, 26}, {900, 29, 19}, {480, 22, 19}};
    for (const auto& c : cases) {
        window->resize(c.width, 900);
        settle();
        EXPECT_EQ(title->font().pixelSize(), c.title) << c.width;
        EXPECT_EQ(doc.byId("chord-display").widget()->font().pixelSize(), c.chord) << c.width;
    }
}

}  // namespace
}  // namespace lido::ui::test

namespace lido::ui::test {
namespace {

TEST(Layout, FullScreenDropsTheWindowFrame)
{
    auto window = shownWindow();
    window->document().byId("start-btn").addClass("hidden");
    settle();
    const QColor rust("#8b3a2a"), cream("#f0e6d3");
    // Column 0 at y 450 is on the window's left edge: rust in a normal window, cream in full
    // screen. showNormal must bring the rust edge back.
    EXPECT_TRUE(closeTo(window->grab().toImage().pixelColor(0, 450), rust));
    window->showFullScreen();
    settle();
    EXPECT_TRUE(closeTo(window->grab().toImage().pixelColor(0, 450), cream));
    window->showNormal();
    settle();
    EXPECT_TRUE(closeTo(window->grab().toImage().pixelColor(0, 450), rust));
}

}  // namespace
}  // namespace lido::ui::test
