// The style sheet as a function of the theme variables, the fonts and the
// full-screen notice's fade.
#include "UiTestSupport.h"

#include "ui/FadeHint.h"
#include "ui/FontTable.h"
#include "ui/Fonts.h"
#include "ui/FormControls.h"
#include "ui/ThemeTable.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>

#include <gtest/gtest.h>

#include <thread>

namespace lido::ui::test {
namespace {

// Pixels of the selector's arrow: the right end of the box, inside the border.
int arrowPixels(MainWindow& window, const char* id, QColor colour)
{
    // Counts pixels of the given colour in a strip 22 pixels wide that ends 2 pixels short of the
    // box's right edge and skips 2 rows top and bottom. For a box 120 by 30, that is columns 96 to
    // 117 and rows 2 to 27.
    QWidget* selector = window.document().byId(QString::fromLatin1(id)).widget();
    const QImage box = grabOver(&window, selector);
    return countPixels(box.copy(box.width() - 24, 2, 22, box.height() - 4), colour, 10);
}

// Under rust the header is cream and the arrows are rust with no white. A single setStyleVariables
// call with cobalt must then change the header, the arrows of two selectors and the chord label's
// palette together.
TEST(StyleSheet, ReappliedFromTheVariablesInOneCall)
{
    auto window = shownWindow();
    const Document doc = window->document();
    doc.byId("start-btn").addClass("hidden");
    settle();
    QWidget* header = doc.byId("header").widget();
    // Samples the header at its horizontal middle, five rows down.
    EXPECT_TRUE(closeTo(grabOver(window.get(), header).pixelColor(header->width() / 2, 5), QColor("#f0e6d3")));
    EXPECT_GT(arrowPixels(*window, "expression-mode", QColor("#8b3a2a")), 10);
    EXPECT_EQ(arrowPixels(*window, "expression-mode", QColor("#ffffff")), 0);

    const Theme* cobalt = findTheme("cobalt");
    ASSERT_NE(cobalt, nullptr);
    // The current --font value is carried into the new variables, so only the theme's colours
    // change.
    window->setStyleVariables(StyleVariables::fromTheme(*cobalt, window->styleVariable("--font")));
    settle();
    EXPECT_EQ(window->styleVariable("--accent"), "#ffffff");
    EXPECT_TRUE(closeTo(grabOver(window.get(), header).pixelColor(header->width() / 2, 5), QColor("#0d1b2a")));
    // Every selector's arrow takes the accent: white.
    EXPECT_GT(arrowPixels(*window, "expression-mode", QColor("#ffffff")), 10);
    EXPECT_GT(arrowPixels(*window, "song-select", QColor("#ffffff")), 10);
    auto* chord = doc.byId("chord-display").as<QLabel>();
    EXPECT_EQ(chord->palette().color(QPalette::WindowText), QColor("#ffffff"));
    // An unknown theme name gives null rather than a fallback theme.
    EXPECT_FALSE(findTheme("plaid"));
}

TEST(StyleSheet, VariablesByName)
{
    StyleVariables vars = StyleVariables::defaults();
    EXPECT_EQ(vars.get("--bg"), "#f0e6d3");
    EXPECT_EQ(vars.get("--key-black-active"), "#6b2a1a");
    EXPECT_EQ(vars.get("--font"), "'JetBrains Mono', monospace");
    EXPECT_EQ(vars.get("--nope"), "");
    // set refuses names that are not variables, so no variable can be added by name. A known name
    // accepts even an empty value.
    EXPECT_FALSE(vars.set("--nope", "red"));
    EXPECT_TRUE(vars.set("--accent", ""));
    // An empty or broken colour falls back to the rust value.
    EXPECT_EQ(vars.colour("--accent"), QColor("#8b3a2a"));
    EXPECT_TRUE(vars.set("--bg-dark", "#111111"));
    EXPECT_EQ(vars.colour("--bg-dark"), QColor("#111111"));
}

TEST(StyleSheet, FontListsReachOnlyTheFontRule)
{
    // Either kind of quote is stripped, with or without a space after the comma.
    EXPECT_EQ(parseFontFamilyList("'Fira Code', monospace"), QStringList({"Fira Code", "monospace"}));
    EXPECT_EQ(parseFontFamilyList("\"IBM Plex Mono\",monospace"), QStringList({"IBM Plex Mono", "monospace"}));
    // The characters that could close the rule and open another do not survive: the input "x; } *
    // { color: red" comes out as the one quoted family 'x color red'.
    EXPECT_EQ(styleSheetFontFamily(parseFontFamilyList("x; } * { color: red")), "'x color red'");
    // An empty list falls back to the generic monospace.
    EXPECT_EQ(styleSheetFontFamily({}), "monospace");

    // Lists beyond the bounds name no family at all, however they are made.
    auto families = [](int count, int nameLength) {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(QString(nameLength, QLatin1Char('a' + i % 26)));
        return names.join(QStringLiteral(", "));
    };
    // Up to 16 names and up to 64 characters per name are accepted. One more of either gives an
    // empty list rather than a truncated one.
    EXPECT_EQ(parseFontFamilyList(families(16, 10)).size(), 16);
    EXPECT_EQ(parseFontFamilyList(families(17, 10)), QStringList());
    EXPECT_EQ(parseFontFamilyList(families(1, 64)).size(), 1);
    EXPECT_EQ(parseFontFamilyList(families(1, 65)), QStringList());
    // Two short names padded with 1100 spaces also give nothing, so the raw length is bounded even
    // when trimming would leave little.
    EXPECT_EQ(parseFontFamilyList(families(2, 10) + QString(1100, QLatin1Char(' '))), QStringList());

    auto window = shownWindow();
    StyleVariables vars = window->styleVariables();
    // The value tries to close the font rule and add a QLabel colour rule. The chord label must
    // keep its rust colour.
    vars.font = "'Fira Code', monospace; } QLabel { color: #00ff00";
    window->setStyleVariables(vars);
    settle();
    auto* chord = window->document().byId("chord-display").as<QLabel>();
    EXPECT_EQ(chord->palette().color(QPalette::WindowText), QColor("#8b3a2a"));
}

TEST(Fonts, BundledFamilyRegistersFromAWorkerThread)
{
    uiApp();
    QStringList families;
    // Registration runs on a plain std::thread after the application object exists, and the result
    // is read only after join.
    std::thread worker([&] { families = registerBundledFonts(); });
    worker.join();
    // The returned list may repeat a family name, and the bundled family must appear four times.
    EXPECT_EQ(families.count(QString::fromLatin1(kBundledFontFamily)), 4);
    // The other families of the font selector travel with it when their
    // packages could be had at build time.
    EXPECT_TRUE(families.contains("Fira Code")) << families.join(", ").toStdString();
    EXPECT_TRUE(QFontDatabase::families().contains(kBundledFontFamily));
    // A second call must return the same list, so calling registration again is stable.
    EXPECT_EQ(registerBundledFonts(), families);

    auto window = shownWindow();
    QWidget* title = window->document().byId("header").widget()->findChild<QLabel*>();
    EXPECT_EQ(QFontInfo(title->font()).family(), kBundledFontFamily);
    // The header title must resolve to the bundled family at weight 800.
    EXPECT_EQ(QFontInfo(title->font()).weight(), 800);
}

// Every family of the font selector draws the screen's three weights in an
// upright face of its own: the weight asked for, or its boldest below it.
TEST(Fonts, EveryFamilyDrawsItsWeightsUpright)
{
    uiApp();
    // An empty registration result skips the test instead of failing it.
    if (registerBundledFonts().isEmpty())
        GTEST_SKIP() << "built without bundled fonts";
    auto window = shownWindow();
    const Document doc = window->document();
    QWidget* heading = doc.byId("header").widget()->findChild<QLabel*>();  // 800
    QWidget* viz = doc.byId("viz-header").widget();                         // 700
    QWidget* status = doc.byId("status-sys").widget();                      // 400
    const struct {
        const char* family;
        const char *face400, *face700, *face800;
    } cases[] = {
        {"JetBrains Mono", "Regular", "Bold", "ExtraBold"}, {"Space Mono", "Regular", "Bold", "Bold"},
        {"Martian Mono", "Regular", "Bold", "ExtraBold"},   {"IBM Plex Mono", "Regular", "Bold", "Bold"},
        {"Fira Code", "Regular", "Bold", "Bold"},
    };
    for (const auto& c : cases) {
        // Presence is tested as a substring of all family names joined, so a family registered
        // under a longer name still counts. The startsWith check below accepts the same.
        if (!QFontDatabase::families().join('|').contains(c.family))
            continue;  // its package could not be had at build time
        StyleVariables vars = window->styleVariables();
        vars.font = QStringLiteral("'%1', monospace").arg(c.family);
        window->setStyleVariables(vars);
        settle();
        // Each widget stands for one weight: 400, 700 and 800. Where a family has no 800 face,
        // Bold is expected, the heaviest face below that weight.
        for (const auto& [widget, faceName] : {std::pair(status, c.face400), std::pair(viz, c.face700),
                                              std::pair(heading, c.face800)}) {
            const QFontInfo face(widget->font());
            SCOPED_TRACE(std::string(c.family) + " " + std::to_string(widget->font().weight()));
            EXPECT_TRUE(face.family().startsWith(c.family)) << face.family().toStdString();
            EXPECT_FALSE(face.italic());
            // The face's style name must match exactly, and the italic check above rules out
            // slanted faces.
            EXPECT_EQ(face.styleName(), faceName);
        }
    }
}

TEST(FadeHint, HoldsThenFadesOutOverTwoSeconds)
{
    // Opacity holds at 0.8 through at least 1400 ms, falls strictly between 0.8 and 0 at 1500 ms,
    // keeps falling, reaches 0 at 2000 ms and stays there.
    EXPECT_DOUBLE_EQ(fadeHintOpacity(0), 0.8);
    EXPECT_DOUBLE_EQ(fadeHintOpacity(1400), 0.8);
    EXPECT_GT(fadeHintOpacity(1500), 0.0);
    EXPECT_LT(fadeHintOpacity(1500), 0.8);
    EXPECT_GT(fadeHintOpacity(1600), fadeHintOpacity(1800));
    EXPECT_DOUBLE_EQ(fadeHintOpacity(2000), 0.0);
    EXPECT_DOUBLE_EQ(fadeHintOpacity(5000), 0.0);

    auto window = shownWindow();
    Element hint = window->document().byId("fullscreen-hint");
    hint.removeClass("hidden");
    settle();
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(hint.widget()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    // Once shown, the hint's widget carries an opacity effect that starts at the hold value of
    // 0.8.
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.8);
}

}  // namespace
}  // namespace lido::ui::test
