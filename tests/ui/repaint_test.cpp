// What the screen costs while it plays: a frame of a canvas repaints the
// canvas alone and looks as it always did; elements are found by id as the
// screen stands now; a selector's list opens laid out however it was filled
// or restyled while closed; a font family is read when the screen is set in it.
#include "UiTestSupport.h"

#include "ui/CanvasWidget.h"
#include "ui/FontTable.h"
#include "ui/FormControls.h"
#include "ui/StyleVariables.h"
#include "ui/ThemeTable.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QListView>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace lido::ui::test {
namespace {

// Every widget painted while it watches.
class PaintWatch : public QObject {
public:
    PaintWatch() { uiApp().installEventFilter(this); }
    ~PaintWatch() override { uiApp().removeEventFilter(this); }
    QSet<QString> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            painted.insert(watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                          : watched->objectName());
        return false;
    }
};

TEST(Repaint, ACanvasFrameRepaintsTheCanvasAloneAndLooksAsBefore)
{
    auto window = shownWindow();
    window->document().byId(QStringLiteral("start-btn")).addClass(QStringLiteral("hidden"));  // audio started
    CanvasWidget* canvas = window->vizCanvas();
    canvas->setDrawingSize(canvas->clientSize());
    settle();

    // The left half drawn, the right half left transparent as a fresh canvas.
    QImage& image = canvas->image();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x)
            image.setPixelColor(x, y, QColor(200, 30, 40));
    PaintWatch watch;
    canvas->update();
    settle();
    EXPECT_EQ(watch.painted, QSet<QString>{QStringLiteral("viz-canvas")});

    // Where the canvas is transparent its container's dark background shows.
    const QImage shown = grabOver(window.get(), canvas);
    const QColor dark(window->styleVariable(QStringLiteral("--bg-dark")));
    EXPECT_EQ(shown.pixelColor(shown.width() / 4, shown.height() / 2), QColor(200, 30, 40));
    EXPECT_EQ(shown.pixelColor(3 * shown.width() / 4, shown.height() / 2), dark);

    // A theme change repaints the canvas in the new dark background.
    StyleVariables vars = window->styleVariables();
    vars = StyleVariables::fromTheme(themeTable.back(), vars.font);
    window->setStyleVariables(vars);
    settle();
    const QImage restyled = grabOver(window.get(), canvas);
    EXPECT_EQ(restyled.pixelColor(3 * restyled.width() / 4, restyled.height() / 2),
              QColor(window->styleVariable(QStringLiteral("--bg-dark"))));
}

TEST(Document, ElementsAreFoundAsTheScreenStandsNow)
{
    auto window = shownWindow();
    QWidget* parent = window->document().byId(QStringLiteral("chord-display")).widget()->parentWidget();
    struct Case {
        const char* change;
        std::function<QWidget*(QWidget* found)> apply;  // returns what byId must find afterwards
    };
    const Case cases[] = {
        {"renamed away", [](QWidget* w) { w->setObjectName(QStringLiteral("probe-old")); return (QWidget*)nullptr; }},
        {"deleted", [](QWidget* w) { delete w; return (QWidget*)nullptr; }},
        {"taken off the screen", [](QWidget* w) { w->setParent(nullptr); w->deleteLater(); return (QWidget*)nullptr; }},
        {"replaced",
         [parent](QWidget* w) {
             delete w;
             auto* next = new QLabel(parent);
             next->setObjectName(QStringLiteral("probe"));
             return (QWidget*)next;
         }},
        {"renamed away while another takes the name",
         [parent](QWidget* w) {
             w->setObjectName(QStringLiteral("probe-old"));
             auto* other = new QLabel(parent);
             other->setObjectName(QStringLiteral("probe"));
             return (QWidget*)other;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        for (QWidget* left : parent->findChildren<QWidget*>(QStringLiteral("probe")))
            delete left;
        auto* probe = new QLabel(parent);
        probe->setObjectName(QStringLiteral("probe"));
        ASSERT_EQ(window->document().byId(QStringLiteral("probe")).widget(), probe);
        QWidget* expected = c.apply(probe);
        EXPECT_EQ(window->document().byId(QStringLiteral("probe")).widget(), expected);
    }
}

TEST(Selector, OpensWithEveryOptionLaidOutHoweverItWasFilledWhileClosed)
{
    auto window = shownWindow();
    auto* selector = window->document().byId(QStringLiteral("viz-mode")).as<Selector>();
    ASSERT_NE(selector, nullptr);
    for (int i = 0; i < 9; ++i)
        selector->addOption(QStringLiteral("extra-%1").arg(i), QStringLiteral("Extra option %1").arg(i));
    StyleVariables vars = window->styleVariables();
    vars = StyleVariables::fromTheme(themeTable.back(), vars.font);
    window->setStyleVariables(vars);
    settle();

    selector->showPopup();
    settle();
    QAbstractItemView* list = selector->view();
    ASSERT_TRUE(list->isVisible());
    const int rows = selector->count();
    const QRect first = list->visualRect(list->model()->index(0, 0));
    EXPECT_GT(first.height(), 8);
    for (int row = 1; row < rows; ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        EXPECT_EQ(rect.height(), first.height()) << row;
        EXPECT_EQ(rect.top(), first.top() + row * first.height()) << row;
    }
    // The open list is tall enough for its rows, as it was before.
    EXPECT_GE(list->viewport()->height(), std::min(rows, selector->maxVisibleItems()) * first.height());
    selector->hidePopup();
}

TEST(Fonts, AFamilyChosenLaterDrawsTheScreenInItsOwnFace)
{
    auto window = shownWindow();
    if (!QFile::exists(QStringLiteral(":/fonts/ibm-plex-mono-latin-400-normal.woff2")))
        GTEST_SKIP() << "built without IBM Plex Mono";
    StyleVariables vars = window->styleVariables();
    vars.font = QStringLiteral("'IBM Plex Mono', monospace");
    window->setStyleVariables(vars);
    settle();
    QWidget* status = window->document().byId(QStringLiteral("status-sys")).widget();
    EXPECT_EQ(QFontInfo(status->font()).family(), QStringLiteral("IBM Plex Mono"));
}

// Each family of the font selector draws the screen in its own face, whether
// the system has it installed or only the program carries it, in every
// weight the screen uses.
TEST(Fonts, EveryFamilyOfTheSelectorDrawsInItsOwnFace)
{
    auto window = shownWindow();
    for (const FontChoice& choice : fontTable) {
        const QString family = QString::fromLatin1(choice.label);
        SCOPED_TRACE(family.toStdString());
        StyleVariables vars = window->styleVariables();
        vars.font = QString::fromLatin1(choice.value);
        window->setStyleVariables(vars);
        settle();
        if (QFontDatabase::styles(family).isEmpty())
            continue;  // neither installed nor compiled in
        const QWidget* plain = window->document().byId(QStringLiteral("status-sys")).widget();
        const QList<Element> titles = window->document().byClass(QStringLiteral("app-title"));
        ASSERT_NE(plain, nullptr);
        ASSERT_FALSE(titles.isEmpty());
        const QFontInfo text(plain->font());
        const QFontInfo title(titles.first().widget()->font());
        EXPECT_EQ(text.family(), family);
        EXPECT_EQ(title.family(), family);
        EXPECT_FALSE(text.bold());
        EXPECT_TRUE(title.bold());
    }
}

}  // namespace
}  // namespace lido::ui::test
