// The screen as a desktop player meets it: clicks that take the focus away,
// the wheel over the panels, readable help tips, and narrow windows where
// the stacked panels scroll and the key labels stay clear.
#include "UiTestSupport.h"

#include "ui/FormControls.h"
#include "ui/HelpTip.h"

#include <QEnterEvent>
#include <QFontInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

// Qt lets this class mark an event as coming from the window system: a
// click then moves the focus and a wheel event travels up the parents, as
// real ones do.
class QSpontaneKeyEvent {
public:
    static void setSpontaneous(QEvent* event) { event->setSpontaneous(); }
};

namespace {

// Delivered as the window system's own events are (sendEvent would clear
// the mark).
void deliverAsFromTheSystem(QWidget* receiver, QEvent* event)
{
    QSpontaneKeyEvent::setSpontaneous(event);
    QApplication::instance()->notify(receiver, event);
}

}  // namespace

namespace lido::ui::test {
namespace {

struct WithApplication {
    WithApplication() { uiApp(); }
};

// The screen inside a host window, as the application shows it.
struct HostedScreen : WithApplication {
    explicit HostedScreen(int width = 1400, int height = 900)
    {
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new MainWindow;
        layout->addWidget(screen);
        host.resize(width, height);
        host.show();
        screen->keyboard()->setKeys(twoOctaveKeys());
        screen->document().byId("start-btn").addClass("hidden");
        QApplication::setActiveWindow(&host);
        settle();
    }
    QWidget* byId(const char* id) const { return screen->document().byId(id).widget(); }

    QWidget host;
    MainWindow* screen = nullptr;
};

// A left-button press and release where a real click at that point of the
// window would go.
void clickAt(QWidget* window, QPoint at)
{
    QWidget* target = window->childAt(at);
    ASSERT_NE(target, nullptr);
    const QPointF local = target->mapFrom(window, QPointF(at));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, local, QPointF(at), target->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        deliverAsFromTheSystem(target, &event);
    }
    settle();
}

QPoint centreOf(QWidget* window, QWidget* w)
{
    return w->mapTo(window, w->rect().center());
}

void wheelOver(QWidget* w, int notches)
{
    const QPointF at = w->rect().center();
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    deliverAsFromTheSystem(w, &event);
    settle();
}

TEST(DesktopPage, AClickOnAnythingButAControlTakesTheFocusAway)
{
    HostedScreen page;
    QWidget* slider = page.byId("inst-volume");
    QWidget* selector = page.byId("expression-mode");
    // The left panel scrolled down to the space above its hint.
    qobject_cast<QScrollArea*>(page.byId("controls"))->ensureWidgetVisible(page.byId("motion-hint"));
    settle();
    const struct {
        const char* name;
        QPoint at;
    } backgrounds[] = {
        {"visualizer", centreOf(&page.host, page.byId("viz-canvas"))},
        {"empty left panel", page.byId("motion-hint")->mapTo(&page.host, QPoint(5, -10))},
        {"a control's label", centreOf(&page.host, page.byId("inst-volume-val"))},
        {"chord readout", centreOf(&page.host, page.byId("chord-display"))},
        {"an on-screen key", centreOf(&page.host, page.screen->keyboard()->keyForNote("C4").widget())},
        {"instrument button", centreOf(&page.host, page.byId("instrument-selector")->findChild<QWidget*>())},
    };
    // The screen itself holds the focus from the start, as a page's body does.
    EXPECT_EQ(QApplication::focusWidget(), page.screen);
    for (const auto& b : backgrounds) {
        SCOPED_TRACE(b.name);
        clickAt(&page.host, centreOf(&page.host, slider));
        ASSERT_EQ(QApplication::focusWidget(), slider);
        clickAt(&page.host, b.at);
        EXPECT_EQ(QApplication::focusWidget(), page.screen);
    }
    // A click on another control moves the focus to it.
    qobject_cast<QScrollArea*>(page.byId("controls"))->verticalScrollBar()->setValue(0);
    settle();
    clickAt(&page.host, centreOf(&page.host, slider));
    clickAt(&page.host, centreOf(&page.host, selector));
    if (auto* combo = qobject_cast<QComboBox*>(selector))
        combo->hidePopup();
    EXPECT_EQ(QApplication::focusWidget(), selector);
}

TEST(DesktopPage, TheWheelScrollsThePanelAndChangesOnlyAFocusedControl)
{
    HostedScreen page(1400, 620);
    page.screen->document().byId("guitar-controls").removeClass("hidden");
    settle();
    auto* panel = qobject_cast<QScrollArea*>(page.byId("right-panel"));
    auto* chorus = qobject_cast<Selector*>(page.byId("fx-chorus"));
    auto* volume = qobject_cast<Range*>(page.byId("inst-volume"));
    ASSERT_TRUE(panel && chorus && volume);
    ASSERT_GT(panel->verticalScrollBar()->maximum(), 0) << "the panel should be taller than its view";

    const int top = panel->verticalScrollBar()->value();
    wheelOver(chorus, 1);
    wheelOver(volume, 1);
    EXPECT_EQ(chorus->value(), "off");
    EXPECT_EQ(volume->rangeValue(), 70);
    EXPECT_GT(panel->verticalScrollBar()->value(), top);

    chorus->setFocus();
    settle();
    wheelOver(chorus, 1);
    EXPECT_EQ(chorus->value(), "subtle");
}

TEST(DesktopPage, AHelpTipIsAThemedPanelBesideItsMarkInsideTheWindow)
{
    HostedScreen page;
    const QColor bgDark("#e4d8c4"), border("#8b3a2a");
    for (const char* id : {"expression-mode", "chladni-n", "plate-shape"}) {
        SCOPED_TRACE(id);
        auto* tip = page.screen->document().byId(id).closest("control-group").widget()->findChild<HelpTip*>();
        ASSERT_NE(tip, nullptr);
        QEnterEvent enter(QPointF(7, 7), QPointF(7, 7), tip->mapToGlobal(QPointF(7, 7)));
        QApplication::sendEvent(tip, &enter);
        settle();
        QLabel* text = tip->helpTextLabel();
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(text->isVisible());

        const QRect box(text->mapTo(&page.host, QPoint(0, 0)), text->size());
        const QRect mark(tip->mapTo(&page.host, QPoint(0, 0)), tip->size());
        EXPECT_TRUE(page.host.rect().contains(box)) << box.x() << "," << box.y();
        EXPECT_GT(box.x(), 0);
        // Just above its mark, 8 px clear, and reaching across it.
        EXPECT_EQ(box.bottom() + 1 + 8, mark.top());
        EXPECT_LE(box.left(), mark.left());
        EXPECT_GE(box.right(), mark.right());

        EXPECT_TRUE(QFontInfo(text->font()).family().startsWith("JetBrains Mono"));
        const QImage shot = page.host.grab(box).toImage();
        EXPECT_TRUE(closeTo(shot.pixelColor(box.width() - 4, 3), bgDark)) << shot.pixelColor(box.width() - 4, 3).name().toStdString();
        EXPECT_TRUE(closeTo(shot.pixelColor(box.width() / 2, 0), border));
        EXPECT_TRUE(closeTo(shot.pixelColor(0, box.height() / 2), border));

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(tip, &leave);
        EXPECT_FALSE(text->isVisible());
    }
}

// Everything of the three panels: each can be scrolled into view.
const char* const kPanelElements[] = {
    "expression-mode", "viz-mode", "plate-shape", "particle-count", "particle-speed", "trail-length", "chladni-m",
    "chladni-n", "theme-select", "font-select", "midi-out", "midi-out-control", "panic-btn", "osc-port", "motion-hint", "viz-container", "sound-variant", "inst-volume",
    "inst-reverb", "inst-brightness", "amp-type", "amp-drive", "amp-tone", "fx-chorus", "fx-delay", "song-select",
    "song-start-btn", "song-input-mode",
};

TEST(DesktopPage, StackedPanelsScrollSoEveryControlCanBeReached)
{
    for (int width : {900, 480}) {
        SCOPED_TRACE(width);
        HostedScreen page(width, 900);
        for (const char* group : {"guitar-controls", "song-controls"})
            page.screen->document().byId(group).removeClass("hidden");
        settle();
        auto* area = qobject_cast<QScrollArea*>(page.byId("main-area"));
        ASSERT_NE(area, nullptr);
        EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
        const QRect view(area->viewport()->mapTo(&page.host, QPoint(0, 0)), area->viewport()->size());
        for (const char* id : kPanelElements) {
            QWidget* w = page.byId(id);
            ASSERT_NE(w, nullptr) << id;
            area->ensureWidgetVisible(w, 0, 0);
            settle();
            const QRect shown(w->mapTo(&page.host, QPoint(0, 0)), w->size());
            EXPECT_TRUE(view.contains(shown.topLeft()) && view.contains(QPoint(shown.right(), shown.top() + 1)))
                << id << " at " << shown.y() << ", view " << view.y() << ".." << view.bottom();
        }
        // The wheel over a panel scrolls the page once the panel itself cannot.
        area->verticalScrollBar()->setValue(0);
        wheelOver(page.byId("particle-speed"), 3);
        EXPECT_GT(area->verticalScrollBar()->value(), 0);
    }
    // At full width the panels sit side by side and nothing scrolls the page.
    HostedScreen wide(1400, 900);
    EXPECT_EQ(qobject_cast<QScrollArea*>(wide.byId("main-area"))->verticalScrollBar()->maximum(), 0);
}

TEST(DesktopPage, WhiteKeyLabelsStayClearOfTheBlackKeys)
{
    for (int width : {1400, 900, 480}) {
        for (bool highway : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (highway ? " with the highway" : ""));
            HostedScreen page(width, 900);
            if (highway)
                page.screen->document().byId("highway-canvas").removeClass("inactive");
            settle();
            KeyboardWidget* keys = page.screen->keyboard();
            int blackBottom = 0;
            for (const Element& key : keys->keys())
                if (key.hasClass("black"))
                    blackBottom = std::max(blackBottom, key.widget()->geometry().bottom());
            ASSERT_GT(blackBottom, 0);
            for (const Element& key : keys->keys()) {
                if (!key.hasClass("white"))
                    continue;
                for (QLabel* label : key.widget()->findChildren<QLabel*>()) {
                    const QRect r(label->mapTo(keys, QPoint(0, 0)), label->size());
                    EXPECT_GT(r.top(), blackBottom) << label->text().toStdString() << " h " << label->height() << " key h " << key.widget()->height();
                    EXPECT_LE(r.bottom(), key.widget()->geometry().bottom()) << label->text().toStdString();
                }
            }
        }
    }
}

}  // namespace
}  // namespace lido::ui::test
