/*
 * Tests the tutorial overlay: six cards stepped through with NEXT, closed by DONE or SKIP, and a
 * stored flag that stops it from showing at start-up once it has been seen. Each Session attaches
 * the "?" trigger over the same settings file, so starting another Session behaves like a restart.
 * The flag is read directly from the file. The overlay counts as shown while it lacks the "hidden"
 * class.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "AppTestSupport.h"
#include "app/StoredSettings.h"
#include "app/Tutorial.h"
#include "ui/MainWindow.h"

namespace {

using lido::StoredSettings;
using lido::Tutorial;

using lido::test::ensureApp;

// One run of the program as far as the tutorial goes: the window, the "?"
// button attached, and the check made once audio has started.
struct Session {
    // Members are initialised in declaration order, so the tutorial is given the window's document
    // and settings that already exist.
    explicit Session(const QString& path) : stored(path), tutorial(window.document(), stored)
    {
        tutorial.attachTrigger();
    }
    lido::ui::Element element(const char* id) const { return window.document().byId(QString::fromLatin1(id)); }
    QString text(const char* id) const { return element(id).text(); }
    bool overlayShown() const { return !element("tutorial-overlay").hasClass(QStringLiteral("hidden")); }
    void press(const char* id) { element(id).click(); }

    lido::ui::MainWindow window;
    StoredSettings stored;
    Tutorial tutorial;
};

class TutorialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        ASSERT_TRUE(dir.isValid());
    }
    QString path() const { return dir.filePath(QStringLiteral("settings.ini")); }
    std::unique_ptr<Session> start() { return std::make_unique<Session>(path()); }
    // Returns an invalid QVariant when the key is missing from the file, which is how the tests
    // tell that the flag is unset.
    QVariant storedFlag() const
    {
        return QSettings(path(), QSettings::IniFormat).value(StoredSettings::kTutorialDoneKey);
    }

    QTemporaryDir dir;
};

TEST_F(TutorialTest, FirstStartWalksThroughAllCardsAndDoneMarksItSeen)
{
    auto run = start();
    EXPECT_FALSE(run->overlayShown());
    run->tutorial.showIfNotSeen();
    ASSERT_TRUE(run->overlayShown());
    EXPECT_EQ(run->text("tutorial-step-counter"), "1/6");
    EXPECT_EQ(run->text("tutorial-title"), "Welcome to LIDOPHONE");
    EXPECT_TRUE(run->text("tutorial-body").startsWith("A browser-based instrument suite"));
    EXPECT_EQ(run->text("tutorial-next"), "NEXT");

    const char* titles[] = {"Choose Your Instrument", "Play Notes", "Lid Expression", "Visualizer", "Play Along"};
    // Cards 2 to 6 take their titles from titles[card - 2], and only card 6 labels its button
    // DONE.
    for (int card = 2; card <= 6; ++card) {
        run->press("tutorial-next");
        EXPECT_EQ(run->text("tutorial-step-counter"), QStringLiteral("%1/6").arg(card));
        EXPECT_EQ(run->text("tutorial-title"), titles[card - 2]);
        EXPECT_EQ(run->text("tutorial-next"), card == 6 ? "DONE" : "NEXT");
        EXPECT_TRUE(run->overlayShown());
    }
    EXPECT_EQ(run->text("tutorial-body"),
              "Guitar Hero mode: pick a song from the right panel, hit START, and match the notes scrolling "
              "down the highway. Choose Keyboard, Lid Tilt, or Autoplay input mode.");
    // Reaching the last card does not set the flag on its own; only pressing DONE does.
    EXPECT_FALSE(storedFlag().isValid());

    run->press("tutorial-next");
    EXPECT_FALSE(run->overlayShown());
    // The flag is stored as "1".
    EXPECT_EQ(storedFlag().toString(), "1");

    auto next = start();
    next->tutorial.showIfNotSeen();
    EXPECT_FALSE(next->overlayShown());
}

TEST_F(TutorialTest, SkipClosesAtOnceAndTheNextStartShowsNothing)
{
    {
        auto run = start();
        run->tutorial.showIfNotSeen();
        run->press("tutorial-next");
        run->press("tutorial-next");
        ASSERT_EQ(run->text("tutorial-step-counter"), "3/6");
        run->press("tutorial-skip");
        EXPECT_FALSE(run->overlayShown());
        EXPECT_EQ(storedFlag().toString(), "1");
        // Pressing the hidden buttons again must not reopen or move anything.
        run->press("tutorial-next");
        EXPECT_FALSE(run->overlayShown());
    }
    auto next = start();
    next->tutorial.showIfNotSeen();
    EXPECT_FALSE(next->overlayShown());
}

TEST_F(TutorialTest, BackdropDoesNotCloseTheCard)
{
    auto run = start();
    // show() opens the overlay without checking the stored flag.
    run->tutorial.show();
    run->press("tutorial-backdrop");
    EXPECT_TRUE(run->overlayShown());
    EXPECT_EQ(run->text("tutorial-step-counter"), "1/6");
}

TEST_F(TutorialTest, QuestionMarkAfterSeveralShowingsStillAdvancesOneCardPerNext)
{
    auto run = start();
    run->tutorial.showIfNotSeen();
    run->press("tutorial-skip");
    ASSERT_EQ(storedFlag().toString(), "1");

    // Four reopenings check that NEXT always moves exactly one card, however many times the
    // tutorial has been shown.
    for (int showing = 1; showing <= 4; ++showing) {
        run->press("tutorial-trigger");
        // The flag is forgotten before the tutorial opens again.
        EXPECT_FALSE(storedFlag().isValid()) << "showing " << showing;
        ASSERT_TRUE(run->overlayShown());
        EXPECT_EQ(run->text("tutorial-step-counter"), "1/6");
        run->press("tutorial-next");
        EXPECT_EQ(run->text("tutorial-step-counter"), "2/6") << "showing " << showing;
        run->press("tutorial-next");
        EXPECT_EQ(run->text("tutorial-step-counter"), "3/6") << "showing " << showing;
    }
    // "?" while open starts again from the first card.
    run->press("tutorial-trigger");
    EXPECT_EQ(run->text("tutorial-step-counter"), "1/6");
    // Five presses from card 1 reach card 6, the last one.
    for (int i = 0; i < 5; ++i)
        run->press("tutorial-next");
    EXPECT_EQ(run->text("tutorial-next"), "DONE");
    run->press("tutorial-next");
    EXPECT_FALSE(run->overlayShown());
    EXPECT_EQ(storedFlag().toString(), "1");
}

// Destroying the session in the middle of the tutorial writes no flag, so the next start shows it
// again from card 1.
TEST_F(TutorialTest, ClosingTheWindowMidwayLeavesTheFlagUnset)
{
    {
        auto run = start();
        run->tutorial.showIfNotSeen();
        run->press("tutorial-next");
    }
    EXPECT_FALSE(storedFlag().isValid());
    auto next = start();
    next->tutorial.showIfNotSeen();
    EXPECT_TRUE(next->overlayShown());
    EXPECT_EQ(next->text("tutorial-step-counter"), "1/6");
}

TEST_F(TutorialTest, AnEmptyStoredFlagCountsAsNotSeen)
{
    // A flag stored as an empty string does not count as seen.
    QSettings(path(), QSettings::IniFormat).setValue(StoredSettings::kTutorialDoneKey, QString());
    auto run = start();
    run->tutorial.showIfNotSeen();
    EXPECT_TRUE(run->overlayShown());
}

TEST_F(TutorialTest, WithoutTheOverlayNothingHappens)
{
    StoredSettings stored(path());
    QWidget bare;
    // A document over a bare widget has none of the overlay elements, so show() opens nothing and
    // sets no flag.
    Tutorial tutorial(lido::ui::Document(&bare), stored);
    tutorial.show();
    EXPECT_FALSE(tutorial.isOpen());
    EXPECT_FALSE(stored.tutorialDone());
}

}  // namespace
