// The canvases and the lid icon.
#include "UiTestSupport.h"

#include "ui/CanvasWidget.h"
#include "ui/LidIcon.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace lido::ui::test {
namespace {

TEST(Canvas, KeepsItsPixelsUntilItsSizeIsSet)
{
    auto window = shownWindow();
    window->document().byId("start-btn").addClass("hidden");
    CanvasWidget* canvas = window->vizCanvas();
    EXPECT_EQ(window->document().byId("viz-canvas").as<CanvasWidget>(), canvas);
    EXPECT_EQ(canvas->drawingSize(), QSize(300, 150));  // a fresh canvas's size

    // The client size is the frame's inside, which the canvas fills.
    QWidget* frame = window->document().byId("viz-container").widget();
    EXPECT_EQ(canvas->clientSize(), frame->contentsRect().size());
    canvas->setDrawingSize(canvas->clientSize());
    EXPECT_EQ(canvas->drawingSize(), canvas->clientSize());

    // Drawing accumulates across frames and shows on screen.
    const QColor red(200, 20, 20), blue(20, 20, 200);
    QPainter(&canvas->image()).fillRect(QRect(0, 0, 50, 50), red);
    canvas->update();
    settle();
    QPainter(&canvas->image()).fillRect(QRect(50, 0, 50, 50), blue);
    canvas->update();
    settle();
    const QImage shown = grabOver(window.get(), canvas);
    EXPECT_EQ(shown.pixelColor(10, 10), red);
    EXPECT_EQ(shown.pixelColor(60, 10), blue);

    // Setting the size, even to the same one, clears to transparent: the
    // frame's background shows through.
    canvas->setDrawingSize(canvas->drawingSize());
    EXPECT_EQ(canvas->image().pixelColor(10, 10).alpha(), 0);
    settle();
    EXPECT_TRUE(closeTo(grabOver(window.get(), canvas).pixelColor(10, 10), QColor("#e4d8c4")));

    // A drawing of another size is stretched over the displayed area.
    canvas->setDrawingSize(10, 10);
    canvas->image().fill(red);
    canvas->update();
    settle();
    const QImage stretched = grabOver(window.get(), canvas);
    EXPECT_EQ(stretched.pixelColor(stretched.width() - 3, stretched.height() - 3), red);
}

TEST(Canvas, HighwayIsTwoHundredTwentyHighWithItsBorder)
{
    auto window = shownWindow();
    Element highway = window->document().byId("highway-canvas");
    highway.removeClass("inactive");
    settle();
    CanvasWidget* canvas = window->highwayCanvas();
    EXPECT_EQ(highway.as<CanvasWidget>(), canvas);
    EXPECT_EQ(canvas->height(), 220);
    EXPECT_EQ(canvas->clientSize(), QSize(window->document().byId("keyboard-area").widget()->contentsRect().width(), 219));
}

TEST(LidIcon, TransformRotatesTheLidAboutTheHinge)
{
    auto window = shownWindow();
    window->document().byId("start-btn").addClass("hidden");
    settle();
    Element icon = window->document().byId("lid-icon");
    Element lid = window->document().byId("lid-rect");
    ASSERT_EQ(icon.widget()->size(), QSize(32, 22));
    const QColor dim("#a85e4e"), cream("#f0e6d3");
    auto draw = [&] { return grabOver(window.get(), icon.widget()); };
    // A pixel the stroke covers is nearer the text colour than the page.
    auto inked = [&](QColor c) {
        auto distance = [&](QColor o) {
            return std::abs(c.red() - o.red()) + std::abs(c.green() - o.green()) + std::abs(c.blue() - o.blue());
        };
        return distance(dim) < distance(cream);
    };

    // At rest the lid stands over the base: its top edge at y 2 is drawn.
    QImage upright = draw();
    EXPECT_TRUE(inked(upright.pixelColor(16, 2)));
    EXPECT_TRUE(closeTo(upright.pixelColor(16, 10), cream));
    // The base is filled at 60 % over the cream background.
    EXPECT_TRUE(closeTo(upright.pixelColor(16, 18), QColor("#c59483"), 4));

    // Rotated by -90 about (4, 17), the lid lies to the left of the hinge:
    // its edge runs up the line x = 4 and the old top edge is gone.
    lid.setAttribute("transform", "rotate(-90, 4, 17)");
    settle();
    QImage turned = draw();
    EXPECT_TRUE(closeTo(turned.pixelColor(16, 2), cream));
    EXPECT_TRUE(inked(turned.pixelColor(4, 8)));
    EXPECT_TRUE(inked(turned.pixelColor(3, 8)));
    EXPECT_NE(upright, turned);

    // A transform that is not a rotation leaves the lid upright.
    lid.setAttribute("transform", "scale(2)");
    settle();
    EXPECT_EQ(draw(), upright);
}

TEST(LidIcon, ParsesRotations)
{
    const struct {
        const char* text;
        bool parses;
        double degrees, cx, cy;
    } cases[] = {
        {"rotate(-90, 4, 17)", true, -90, 4, 17},
        {"rotate(-10.5 4 17)", true, -10.5, 4, 17},
        {"rotate(30)", true, 30, 0, 0},
        {"rotate()", false, 0, 0, 0},
        {"translate(3, 4)", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto rotation = parseRotation(QString::fromLatin1(c.text));
        ASSERT_EQ(rotation.has_value(), c.parses) << c.text;
        if (rotation) {
            EXPECT_DOUBLE_EQ(rotation->degrees, c.degrees) << c.text;
            EXPECT_DOUBLE_EQ(rotation->cx, c.cx) << c.text;
            EXPECT_DOUBLE_EQ(rotation->cy, c.cy) << c.text;
        }
    }
}

}  // namespace
}  // namespace lido::ui::test
