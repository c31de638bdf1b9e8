/*
 * Tests that theme and font choices are applied to the window as style variables, saved to an INI
 * file in a temporary directory, and brought back on the next start. Each Session opens the same
 * file path, so ending one run in an inner scope and starting another behaves like a restart. The
 * tests read the file straight through QSettings to check exactly which keys and values were
 * written. They check the drop-down arrows by grabbing the combo box as an image. They also cover
 * unknown and oversized stored values, and a window that is built in the stored style from the
 * start.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "AppTestSupport.h"
#include "app/StoredSettings.h"
#include "app/ThemeSettings.h"
#include "ui/FontTable.h"
#include "ui/Fonts.h"
#include "ui/MainWindow.h"

namespace {

using lido::StoredSettings;
using lido::ThemeSettings;

using lido::test::ensureApp;

// A font list used both as a selector option and as a stored value, so the same string is compared
// with the raw stored value and with the --font variable.
const QString kFiraCode = QStringLiteral("'Fira Code', monospace");

// One run of the program: a window and its theme settings over a settings file
// that outlives it, restored as at start-up.
struct Session {
    // Members are initialised in declaration order (window, then stored, then themes), so themes
    // is given a window and settings that are already constructed.
    explicit Session(const QString& path) : stored(path), themes(&window, stored)
    {
        // Stored choices are applied before the selectors are bound, which is the order used at
        // start-up.
        themes.restore();
        themes.bindSelectors();
    }
    lido::ui::Element element(const char* id) const { return window.document().byId(QString::fromLatin1(id)); }
    QString colour(const char* name) const { return window.styleVariable(QString::fromLatin1(name)); }

    lido::ui::MainWindow window;
    StoredSettings stored;
    ThemeSettings themes;
};

class ThemeSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        lido::ui::registerBundledFonts();
        ASSERT_TRUE(dir.isValid());
    }
    QString path() const { return dir.filePath(QStringLiteral("settings.ini")); }
    // Every call builds a fresh Session on the same file, so it sees whatever earlier sessions
    // saved; the unique_ptr lets a test end one run in a scope before starting the next.
    std::unique_ptr<Session> start() { return std::make_unique<Session>(path()); }
    QString storedRaw(const char* key) const
    {
        // Opens a new QSettings on the file each time, so this reads what was actually written and
        // not the StoredSettings object's view; an absent key gives an empty string.
        return QSettings(path(), QSettings::IniFormat).value(QLatin1String(key)).toString();
    }

    QTemporaryDir dir;
};

// Whether the selector's arrow, in the right-hand strip of the control, is
// drawn in that colour.
bool arrowDrawnIn(const lido::ui::Element& selector, const QColor& colour)
{
    auto* combo = selector.as<QComboBox>();
    // A selector that is not a combo box counts as not drawn in the colour.
    if (!combo)
        return false;
    combo->ensurePolished();
    // A fixed size keeps the arrow inside the right-hand strip that is scanned below.
    combo->resize(160, 28);
    const QImage image = combo->grab().toImage();
    // The strip is 24 logical pixels scaled to image pixels; at a device pixel ratio of 2 it is 48
    // columns.
    const int strip = 24 * int(image.devicePixelRatio());
    // A single pixel of exactly that colour anywhere in the strip is enough.
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() - strip; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
    return false;
}

TEST_F(ThemeSettingsTest, FirstRunShowsRustAndJetBrainsMonoWithFirstOptionsChosen)
{
    // With no settings file yet, the first theme and font options are shown and selected.
    auto run = start();
    EXPECT_EQ(run->colour("--bg"), "#f0e6d3");
    EXPECT_EQ(run->colour("--accent"), "#8b3a2a");
    EXPECT_EQ(run->colour("--font"), lido::ui::defaultFontList());
    EXPECT_EQ(run->element("theme-select").value(), "rust");
    EXPECT_EQ(run->element("font-select").value(), lido::ui::defaultFontList());
    EXPECT_TRUE(arrowDrawnIn(run->element("theme-select"), QColor("#8b3a2a")));
    // Restoring nothing writes nothing.
    EXPECT_FALSE(QSettings(path(), QSettings::IniFormat).contains(StoredSettings::kThemeKey));
    EXPECT_FALSE(QSettings(path(), QSettings::IniFormat).contains(StoredSettings::kFontKey));
}

// setValueAsUser both applies and saves a choice; the inner scope ends the first run before the
// file is read.
TEST_F(ThemeSettingsTest, ChosenThemeAndFontSurviveARestart)
{
    {
        auto first = start();
        first->element("theme-select").setValueAsUser(QStringLiteral("cobalt"));
        first->element("font-select").setValueAsUser(kFiraCode);
        EXPECT_EQ(first->colour("--accent"), "#ffffff");
        EXPECT_TRUE(arrowDrawnIn(first->element("font-select"), QColor("#ffffff")));
    }
    EXPECT_EQ(storedRaw(StoredSettings::kThemeKey), "cobalt");
    EXPECT_EQ(storedRaw(StoredSettings::kFontKey), kFiraCode);

    auto second = start();
    EXPECT_EQ(second->colour("--bg"), "#0d1b2a");
    EXPECT_EQ(second->colour("--accent"), "#ffffff");
    EXPECT_EQ(second->colour("--key-black-active"), "#a0b8d0");
    EXPECT_EQ(second->colour("--font"), kFiraCode);
    EXPECT_EQ(second->element("theme-select").value(), "cobalt");
    EXPECT_EQ(second->element("font-select").value(), kFiraCode);
    // The expression-mode selector takes the theme's arrow colour too, even though its own value
    // is not a theme or a font.
    for (const char* id : {"theme-select", "font-select", "expression-mode"}) {
        EXPECT_TRUE(arrowDrawnIn(second->element(id), QColor("#ffffff"))) << id;
        EXPECT_FALSE(arrowDrawnIn(second->element(id), QColor("#8b3a2a"))) << id;
    }
    auto* fontSelect = second->element("font-select").widget();
    fontSelect->ensurePolished();
    // The font check is made only when the bundled Fira Code was registered; without it the
    // resolved family would be a fallback.
    if (lido::ui::registerBundledFonts().contains(QStringLiteral("Fira Code"))) {
        EXPECT_EQ(QFontInfo(fontSelect->font()).family(), "Fira Code");
    }
}

// The program builds its window in the stored style, so restoring the choices
// then finds the screen already dressed in them and leaves its style sheet be.
TEST_F(ThemeSettingsTest, AWindowBuiltInTheStoredStyleShowsItWithoutRestyling)
{
    struct Case {
        const char* theme;
        QString font;
        const char* bg;
        QString shownFont;
    };
    // An empty theme or a null font means that key is not stored; "no-such-theme" falls back to
    // the rust background while its font list still shows.
    const Case cases[] = {
        {"", QString(), "#f0e6d3", lido::ui::defaultFontList()},
        {"cobalt", QString(), "#0d1b2a", lido::ui::defaultFontList()},
        {"cobalt", kFiraCode, "#0d1b2a", kFiraCode},
        {"no-such-theme", kFiraCode, "#f0e6d3", kFiraCode},
    };
    for (const Case& c : cases) {
        // Deleting the file keeps values from an earlier case out of this one.
        QFile::remove(path());
        StoredSettings stored(path());
        if (*c.theme)
            stored.setTheme(QString::fromLatin1(c.theme));
        if (!c.font.isEmpty())
            stored.setFont(c.font);

        // The window is built in the stored style, and its sheet is captured before restore so the
        // check below can show that restore left the sheet unchanged.
        lido::ui::MainWindow window(nullptr, {}, ThemeSettings::storedStyle(stored));
        const QString sheet = window.styleSheet();
        ThemeSettings themes(&window, stored);
        themes.restore();
        EXPECT_EQ(window.styleVariable(QStringLiteral("--bg")), c.bg) << c.theme;
        EXPECT_EQ(window.styleVariable(QStringLiteral("--font")), c.shownFont) << c.theme;
        EXPECT_EQ(window.styleSheet(), sheet) << c.theme;
    }
}

// The last choice wins, both within a run and across runs; the second run changes only the font,
// so the theme stored in the first run remains.
TEST_F(ThemeSettingsTest, LaterChoicesReplaceEarlierOnes)
{
    {
        auto first = start();
        first->element("theme-select").setValueAsUser(QStringLiteral("cobalt"));
        first->element("theme-select").setValueAsUser(QStringLiteral("obsidian"));
        first->element("font-select").setValueAsUser(kFiraCode);
    }
    {
        auto second = start();
        EXPECT_EQ(second->colour("--bg-dark"), "#111111");
        second->element("font-select").setValueAsUser(QStringLiteral("'Space Mono', monospace"));
    }
    auto third = start();
    EXPECT_EQ(third->element("theme-select").value(), "obsidian");
    EXPECT_EQ(third->element("font-select").value(), "'Space Mono', monospace");
}

TEST_F(ThemeSettingsTest, UnknownThemeChangesNothingAndStoresNothing)
{
    auto run = start();
    // applyTheme returns true for a known theme and stores it; an unknown or empty name returns
    // false and leaves both the colours and the stored "forest" unchanged.
    ASSERT_TRUE(run->themes.applyTheme(QStringLiteral("forest")));
    EXPECT_FALSE(run->themes.applyTheme(QStringLiteral("neon")));
    EXPECT_FALSE(run->themes.applyTheme(QString()));
    EXPECT_EQ(run->colour("--accent"), "#3a5a3a");
    EXPECT_EQ(storedRaw(StoredSettings::kThemeKey), "forest");
}

TEST_F(ThemeSettingsTest, StoredValuesMatchingNoOptionLeaveSelectorsWithoutAChoice)
{
    const QString strangeFont = QStringLiteral("'Comic Neue', cursive");
    {
        // Values are written directly, bypassing StoredSettings; the scope ends the QSettings so
        // its writes reach the file before the session starts.
        QSettings raw(path(), QSettings::IniFormat);
        raw.setValue(StoredSettings::kThemeKey, QStringLiteral("neon"));
        raw.setValue(StoredSettings::kFontKey, strangeFont);
    }
    auto run = start();
    // The theme is not known: the colours stay rust.
    EXPECT_EQ(run->colour("--bg"), "#f0e6d3");
    EXPECT_EQ(run->colour("--accent"), "#8b3a2a");
    EXPECT_TRUE(arrowDrawnIn(run->element("theme-select"), QColor("#8b3a2a")));
    EXPECT_EQ(run->element("theme-select").value(), QString());
    // An index of -1 means the combo box has no current item.
    EXPECT_EQ(run->element("theme-select").as<QComboBox>()->currentIndex(), -1);
    // The font list is applied as it is and stored again unchanged.
    EXPECT_EQ(run->colour("--font"), strangeFont);
    EXPECT_EQ(run->element("font-select").value(), QString());
    EXPECT_EQ(run->element("font-select").as<QComboBox>()->currentIndex(), -1);
    // Restoring rewrites the unmatched values unchanged, even the unknown theme name.
    EXPECT_EQ(storedRaw(StoredSettings::kThemeKey), "neon");
    EXPECT_EQ(storedRaw(StoredSettings::kFontKey), strangeFont);
}

TEST_F(ThemeSettingsTest, OversizedStoredValuesCostLittleAndMatchNothing)
{
    QStringList manyFamilies;
    // 16000 quoted families make a font list hundreds of kilobytes long.
    for (int i = 0; i < 16000; ++i)
        manyFamilies.append(QStringLiteral("'Family %1'").arg(i));
    {
        QSettings raw(path(), QSettings::IniFormat);
        // 1 << 20 gives a theme name of 1,048,576 characters.
        raw.setValue(StoredSettings::kThemeKey, QString(1 << 20, QLatin1Char('x')));
        raw.setValue(StoredSettings::kFontKey, manyFamilies.join(QStringLiteral(", ")));
    }
    const double before = lido::test::residentMiB();
    QElapsedTimer clock;
    clock.start();
    auto run = start();
    run->window.ensurePolished();
    // The start-up, including polishing the window, has to finish within 2000 ms and add less than
    // 40 MiB of resident memory.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_LT(lido::test::residentMiB() - before, 40.0);

    // Like any value that matches nothing: rust colours, selectors without a
    // choice, and the generic monospace family for the text.
    EXPECT_EQ(run->colour("--bg"), "#f0e6d3");
    EXPECT_EQ(run->element("theme-select").as<QComboBox>()->currentIndex(), -1);
    EXPECT_EQ(run->element("font-select").as<QComboBox>()->currentIndex(), -1);
    EXPECT_TRUE(run->window.styleSheet().contains(QStringLiteral("font-family: monospace;")));
    // What is stored again is bounded, so the next start is cheap too.
    EXPECT_LE(storedRaw(StoredSettings::kFontKey).size(), StoredSettings::kLongestValue);
}

// The expression-mode choice is not stored; setTutorialDone supplies the third key.
TEST_F(ThemeSettingsTest, OnlyTheThreeKeysAreEverStored)
{
    {
        auto run = start();
        run->element("theme-select").setValueAsUser(QStringLiteral("ember"));
        run->element("font-select").setValueAsUser(kFiraCode);
        run->element("expression-mode").setValueAsUser(QStringLiteral("pitch"));
        run->stored.setTutorialDone();
    }
    QStringList keys = QSettings(path(), QSettings::IniFormat).allKeys();
    // Sorting makes the comparison independent of the order QSettings returns keys in.
    keys.sort();
    EXPECT_EQ(keys, QStringList({"lidophone-font", "lidophone-theme", "lidophone-tutorial-done"}));
}

}  // namespace
