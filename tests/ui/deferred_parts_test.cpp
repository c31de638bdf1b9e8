// Parts of the screen hidden when the window opens are built when first asked
// for: the window starts without them, a lookup of any of their ids builds
// them, and once built they look and take the focus as if they had always
// been there.
#include "UiTestSupport.h"

#include "ui/ControlPanels.h"
#include "ui/Overlays.h"
#include "ui/ThemeTable.h"

#include <QAccessible>
#include <QFile>
#include <QLayout>
#include <QScrollArea>
#include <QSet>

#include <gtest/gtest.h>

namespace lido::ui::test {
namespace {

struct DeferredPart {
    const char* root;
    QStringList (*ids)();
    const char* askedFor;  // an id inside the part, not its root
};

const DeferredPart kParts[] = {
    {"tutorial-overlay", &TutorialOverlay::ids, "tutorial-next"},
    {"guitar-controls", &guitarControlIds, "amp-tone-val"},
    {"song-controls", &songControlIds, "loop-ramp"},
};

QSet<QString> idsUnder(QWidget* root)
{
    QSet<QString> ids{root->objectName()};
    for (QWidget* w : root->findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            ids.insert(w->objectName());
    return ids;
}

// The keyboard focus order of the window's controls.
QList<QWidget*> tabOrder(QWidget* window)
{
    QList<QWidget*> order;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->window() == window->window())
            order.append(w);
    return order;
}

// The controls inside root in the order they stand in the screen's tree.
QList<QWidget*> treeOrder(QWidget* root)
{
    QList<QWidget*> order;
    for (QWidget* w : root->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->window() == root->window())
            order.append(w);
    return order;
}

TEST(DeferredParts, StartUnbuiltAndAnyOfTheirIdsBuildsTheWholePart)
{
    for (const DeferredPart& part : kParts) {
        SCOPED_TRACE(part.root);
        auto window = shownWindow();
        const Document doc = window->document();
        const QStringList ids = part.ids();
        for (const QString& id : ids) {
            EXPECT_FALSE(doc.byIdIfBuilt(id).exists()) << qPrintable(id);
            EXPECT_EQ(window->findChild<QWidget*>(id), nullptr) << qPrintable(id);
        }

        const Element asked = doc.byId(QString::fromLatin1(part.askedFor));
        ASSERT_TRUE(asked.exists());
        QWidget* root = doc.byIdIfBuilt(QString::fromLatin1(part.root)).widget();
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->isAncestorOf(asked.widget()));
        // Every id the part holds is one it names, or looking it up first
        // would find nothing.
        EXPECT_EQ(idsUnder(root), QSet<QString>(ids.begin(), ids.end()));
        // Built hidden, as the screen has it at load.
        EXPECT_TRUE(Element(root).hasClass("hidden"));
        EXPECT_FALSE(root->isVisible());
    }
}

TEST(DeferredParts, WhenBuiltRunsOnceThePartExists)
{
    auto window = shownWindow();
    const Document doc = window->document();
    QStringList seen;
    doc.whenBuilt("song-start-btn", [&] { seen.append(doc.byIdIfBuilt("song-start-btn").text()); });
    doc.whenBuilt("header-status", [&] { seen.append(QStringLiteral("now")); });
    EXPECT_EQ(seen, QStringList{"now"});
    doc.byId("song-info");
    EXPECT_EQ(seen, QStringList({"now", "START"}));
    doc.byId("song-controls");
    doc.whenBuilt("song-stop-btn", [&] { seen.append(QStringLiteral("built")); });
    EXPECT_EQ(seen, QStringList({"now", "START", "built"}));
}

TEST(DeferredParts, TakeTheirPlaceInTheKeyboardFocusOrder)
{
    auto window = shownWindow();
    const Document doc = window->document();
    // Built in another order than they stand on the screen.
    for (const char* id : {"song-track", "tutorial-skip", "amp-type"})
        ASSERT_TRUE(doc.byId(QString::fromLatin1(id)).exists()) << id;
    const QList<QWidget*> tabs = tabOrder(window.get());

    // The right panel's controls, guitar's and song's among them, are
    // reached in the order the column shows them.
    QWidget* column = panelContent(doc.byId("right-panel").as<QScrollArea>());
    ASSERT_NE(column, nullptr);
    QList<QWidget*> shown;
    for (int i = 0; i < column->layout()->count(); ++i)
        if (QWidget* item = column->layout()->itemAt(i)->widget())
            shown.append(treeOrder(item));
    QList<QWidget*> reached;
    for (QWidget* w : tabs)
        if (column->isAncestorOf(w))
            reached.append(w);
    EXPECT_EQ(reached, shown);
    ASSERT_TRUE(shown.contains(doc.byId("amp-type").widget()));
    EXPECT_EQ(tabs.indexOf(doc.byId("song-select").widget()), tabs.indexOf(doc.byId("fx-delay").widget()) + 1);
    EXPECT_EQ(tabs.indexOf(doc.byId("song-start-btn").widget()), tabs.indexOf(doc.byId("song-select").widget()) + 1);

    // The tutorial's buttons come just before the start button, as the
    // layers are stacked.
    const int skip = tabs.indexOf(doc.byId("tutorial-skip").widget());
    ASSERT_GE(skip, 0);
    EXPECT_EQ(tabs.mid(skip, 3), QList<QWidget*>({doc.byId("tutorial-skip").widget(),
                                                  doc.byId("tutorial-next").widget(), doc.byId("start-btn").widget()}));
}

TEST(DeferredParts, TheTutorialBuiltLaterLiesUnderTheStartButton)
{
    auto window = shownWindow();
    const Document doc = window->document();
    doc.byId("tutorial-overlay").removeClass("hidden");
    settle();
    QWidget* overlay = doc.byId("tutorial-overlay").widget();
    QWidget* start = doc.byId("start-btn").widget();
    ASSERT_TRUE(overlay->isVisible());
    ASSERT_TRUE(start->isVisible());
    EXPECT_EQ(overlay->geometry(), window->rect());
    const QPoint middle = start->geometry().center();
    QWidget* hit = window->childAt(middle);
    EXPECT_TRUE(hit == start || start->isAncestorOf(hit));
    // Its card is centred in the window.
    EXPECT_EQ(doc.byId("tutorial-card").widget()->geometry().center().x(), window->rect().center().x());
}

// A screen reader reads the whole tree, hidden parts included, as it did
// when every part was built with the window.
TEST(DeferredParts, AssistiveTechnologyFindsEveryPartBuiltAndNamed)
{
    auto window = shownWindow();
    ASSERT_FALSE(QAccessible::isActive());
    // What the platform tells when a screen reader starts.
    QAccessible::setActive(true);
    QAccessible::setActive(false);
    const Document doc = window->document();
    for (const DeferredPart& part : kParts)
        EXPECT_TRUE(doc.byIdIfBuilt(QString::fromLatin1(part.root)).exists()) << part.root;
    const Element start = doc.byIdIfBuilt("song-start-btn");
    ASSERT_TRUE(start.exists());
    EXPECT_EQ(start.widget()->accessibleName(), QStringLiteral("Start song"));
    EXPECT_FALSE(start.widget()->isVisible());
}

// A part built after the theme and font changed is drawn as one built at
// load and changed with the screen.
TEST(DeferredParts, BuiltLaterComeUpInTheCurrentThemeAndFont)
{
    StyleVariables changed = StyleVariables::fromTheme(themeTable.back(), StyleVariables::defaults().font);
    if (QFile::exists(QStringLiteral(":/fonts/ibm-plex-mono-latin-400-normal.woff2")))
        changed.font = QStringLiteral("'IBM Plex Mono', monospace");

    auto showSongControls = [](MainWindow& window) {
        window.document().byId("song-controls").removeClass("hidden");
        window.document().byId("guitar-controls").removeClass("hidden");
        settle();
    };

    auto early = shownWindow();
    early->document().byId("song-controls");
    early->document().byId("guitar-controls");
    early->setStyleVariables(changed);
    showSongControls(*early);

    auto late = shownWindow();
    late->setStyleVariables(changed);
    showSongControls(*late);

    for (const char* id : {"song-controls", "guitar-controls"}) {
        SCOPED_TRACE(id);
        QWidget* before = early->document().byId(QString::fromLatin1(id)).widget();
        QWidget* after = late->document().byId(QString::fromLatin1(id)).widget();
        ASSERT_TRUE(before->isVisible());
        ASSERT_TRUE(after->isVisible());
        EXPECT_EQ(after->geometry(), before->geometry());
        const QImage a = grabOver(early.get(), before);
        const QImage b = grabOver(late.get(), after);
        EXPECT_FALSE(a.isNull());
        EXPECT_EQ(a, b);
    }
    // The button text carries the screen's letter spacing.
    EXPECT_EQ(late->document().byId("song-start-btn").widget()->font().letterSpacing(),
              early->document().byId("song-start-btn").widget()->font().letterSpacing());
    EXPECT_NE(late->document().byId("song-start-btn").widget()->font().letterSpacing(), 0.0);
}

}  // namespace
}  // namespace lido::ui::test
