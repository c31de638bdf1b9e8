/*
 * Tests the automation script reader and runner. AutomationScript::parse turns script text into
 * steps, or into a single error naming the first bad line, and parseKeyStroke reads key names.
 * AutomationRunner plays the steps against a HostWindow whose content holds a button, a label, a
 * line edit, a hidden button and a covered button. The fixture's run method parses the text and
 * starts the runner with a QtScheduler and string-backed streams. It then spins a local event loop
 * until the runner's finish callback reports a status or a timeout quits the loop. Results are
 * read from the captured out and err text, the widgets' state and a saved screenshot.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <gtest/gtest.h>

#include "../CommaLocale.h"
#include "host/AutomationRunner.h"
#include "host/AutomationScript.h"
#include "host/HostWindow.h"
#include "host/QtScheduler.h"

namespace lido {
namespace {

using Kind = AutomationStep::Kind;

TEST(AutomationScript, ReadsEveryCommandAndSkipsCommentsAndBlankLines) {
    const auto script = AutomationScript::parse(QStringLiteral(
        "# start\n"
        "\n"
        "wait 250\r\n"
        "click start-btn\n"
        "key Shift+F\n"
        "expect-text chord-display C MAJOR\n"
        "print-text lid-angle\n"
        "screenshot shots/after start.png\n"
        "print-window\n"
        "  print-rss  \n"
        "quit\n"));
    ASSERT_TRUE(script.ok()) << script.error.toStdString();
    // Nine steps come from eleven lines, because the comment and the blank line make none.
    ASSERT_EQ(script.steps.size(), 9);
    const auto& s = script.steps;
    EXPECT_EQ(s[0].kind, Kind::Wait);
    EXPECT_EQ(s[0].ms, 250);
    EXPECT_EQ(s[0].line, 3);
    EXPECT_EQ(s[1].kind, Kind::Click);
    EXPECT_EQ(s[1].target, "start-btn");
    EXPECT_EQ(s[2].kind, Kind::Key);
    EXPECT_EQ(s[2].key.key, Qt::Key_F);
    EXPECT_EQ(s[2].key.modifiers, Qt::ShiftModifier);
    // expect-text takes its first word as the element id and the rest of the line, spaces kept, as
    // the expected text.
    EXPECT_EQ(s[3].kind, Kind::ExpectText);
    EXPECT_EQ(s[3].target, "chord-display");
    EXPECT_EQ(s[3].text, "C MAJOR");
    EXPECT_EQ(s[4].kind, Kind::PrintText);
    EXPECT_EQ(s[5].kind, Kind::Screenshot);
    EXPECT_EQ(s[5].target, "shots/after start.png");
    EXPECT_EQ(s[6].kind, Kind::PrintWindow);
    EXPECT_EQ(s[7].kind, Kind::PrintRss);
    EXPECT_EQ(s[8].kind, Kind::Quit);
    EXPECT_EQ(s[8].line, 11);
}

TEST(AutomationScript, RefusesTheWholeScriptAtItsFirstBadLine) {
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"jump start-btn", "unknown command \"jump\""},
        {"wait", "wait needs a number"},
        {"wait soon", "wait needs a number"},
        {"wait -5", "wait needs a number"},
        {"click", "needs one element id"},
        {"click two words", "needs one element id"},
        {"print-text", "needs one element id"},
        {"expect-text", "needs an element id"},
        {"key", "unknown key"},
        {"key NoSuchKey", "unknown key"},
        {"screenshot", "needs a file path"},
        {"select", "needs a selector id and a value"},
        {"drop", "needs a file path"},
        {"quit now", "takes no arguments"},
        {"print-window please", "takes no arguments"},
    };
    for (const auto& c : cases) {
        const auto script = AutomationScript::parse(QStringLiteral("print-window\n\n%1\nquit\n").arg(c.line));
        EXPECT_FALSE(script.ok()) << c.line;
        EXPECT_TRUE(script.steps.isEmpty()) << c.line;
        EXPECT_TRUE(script.error.startsWith(QStringLiteral("line 3: "))) << script.error.toStdString();
        EXPECT_TRUE(script.error.contains(QString::fromUtf8(c.says))) << script.error.toStdString();
    }
}

// A select with no value gives an empty text, and drop, like screenshot, keeps the spaces in its
// path.
TEST(AutomationScript, SelectTakesAnIdAndAValueThatMayBeEmptyAndDropAPath) {
    const auto script = AutomationScript::parse(
        QStringLiteral("select song-select twinkle-twinkle\nselect song-select\ndrop /tmp/my song.mid\n"));
    ASSERT_TRUE(script.ok()) << script.error.toStdString();
    ASSERT_EQ(script.steps.size(), 3);
    EXPECT_EQ(script.steps[0].kind, Kind::Select);
    EXPECT_EQ(script.steps[0].target, "song-select");
    EXPECT_EQ(script.steps[0].text, "twinkle-twinkle");
    EXPECT_EQ(script.steps[1].text, "");
    EXPECT_EQ(script.steps[2].kind, Kind::Drop);
    EXPECT_EQ(script.steps[2].target, "/tmp/my song.mid");
}

// Under a locale whose decimal separator is a comma, wait must still read 12.5 and must refuse
// 12,5, so reading the number does not follow the process locale.
TEST(AutomationScript, WaitsReadTheSameUnderACommaLocale) {
    test::CommaLocale comma;
    ASSERT_TRUE(comma.active) << "the de_DE.UTF-8 locale is missing; scripts/install-deps.sh generates it";
    const auto script = AutomationScript::parse(QStringLiteral("wait 12.5\n"));
    ASSERT_TRUE(script.ok()) << script.error.toStdString();
    EXPECT_EQ(script.steps[0].ms, 12.5);
    EXPECT_FALSE(AutomationScript::parse(QStringLiteral("wait 12,5\n")).ok());
}

// load reports failure through the same error field, and the message names the path it tried.
TEST(AutomationScript, ReportsAMissingFile) {
    const auto script = AutomationScript::load(QStringLiteral("/nonexistent/lidophone.script"));
    EXPECT_FALSE(script.ok());
    EXPECT_TRUE(script.error.contains(QStringLiteral("/nonexistent/lidophone.script")));
}

TEST(KeyStroke, ReadsCharactersAndKeyNames) {
    const struct {
        const char* written;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    } cases[] = {
        {"z", Qt::Key_Z, Qt::NoModifier, "z"},
        {"Z", Qt::Key_Z, Qt::ShiftModifier, "Z"},
        {"5", Qt::Key_5, Qt::NoModifier, "5"},
        {",", Qt::Key_Comma, Qt::NoModifier, ","},
        {"Space", Qt::Key_Space, Qt::NoModifier, " "},
        {"Shift+F", Qt::Key_F, Qt::ShiftModifier, "F"},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, ""},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, ""},
        {"Left", Qt::Key_Left, Qt::NoModifier, ""},
    };
    // A single character maps to its key and sets Shift only for an upper-case letter; named keys
    // and Ctrl chords carry no text, while Space carries a space.
    for (const auto& c : cases) {
        const auto stroke = parseKeyStroke(QString::fromUtf8(c.written));
        ASSERT_TRUE(stroke) << c.written;
        EXPECT_EQ(stroke->key, c.key) << c.written;
        EXPECT_EQ(stroke->modifiers, c.modifiers) << c.written;
        EXPECT_EQ(stroke->text, QString::fromUtf8(c.text)) << c.written;
    }
    // Unknown names and an empty string give an empty optional rather than some default key.
    EXPECT_FALSE(parseKeyStroke(QStringLiteral("NoSuchKey")));
    EXPECT_FALSE(parseKeyStroke(QString()));
}

// A window with a few elements, driven by scripts through the real runner.
class AutomationRun : public ::testing::Test {
protected:
    // go-btn bumps clicks_ and rewrites the status label, and hidden-btn is never shown.
    // covered-btn (x 300 to 400) lies under the raised overlay (x 250 to 550, y 0 to 300), so
    // clicks on it must be refused. Focus goes to the entry so that key steps type there, and
    // processEvents lets show and focus take effect before a test runs.
    void SetUp() override {
        auto* content = new QWidget;
        go_ = new QPushButton(QStringLiteral("GO"), content);
        go_->setObjectName(QStringLiteral("go-btn"));
        go_->setGeometry(10, 10, 100, 30);
        status_ = new QLabel(QStringLiteral("READY"), content);
        status_->setObjectName(QStringLiteral("status"));
        status_->setGeometry(10, 50, 200, 30);
        QObject::connect(go_, &QPushButton::clicked, [this] {
            ++clicks_;
            status_->setText(QStringLiteral("CLICKED %1").arg(clicks_));
        });
        entry_ = new QLineEdit(content);
        entry_->setObjectName(QStringLiteral("entry"));
        entry_->setGeometry(10, 90, 200, 30);
        auto* hidden = new QPushButton(QStringLiteral("HIDDEN"), content);
        hidden->setObjectName(QStringLiteral("hidden-btn"));
        hidden->hide();
        auto* covered = new QPushButton(QStringLiteral("COVERED"), content);
        covered->setObjectName(QStringLiteral("covered-btn"));
        covered->setGeometry(300, 10, 100, 30);
        // covered-btn also counts in clicks_, so any click that got through the overlay would show
        // up there.
        QObject::connect(covered, &QPushButton::clicked, [this] { ++clicks_; });
        auto* overlay = new QWidget(content);
        overlay->setObjectName(QStringLiteral("overlay"));
        overlay->setGeometry(250, 0, 300, 300);
        overlay->raise();
        window_.setContent(content);
        window_.show();
        window_.activateWindow();
        entry_->setFocus();
        QCoreApplication::processEvents();
    }

    struct Outcome {
        int status = -1;  // -1: still running
        QString out, err;
    };

    // Returns once the runner calls its finish callback, or after timeoutMs with status still -1.
    // A script that fails to parse is reported, but the run still goes ahead with whatever parse
    // returned.
    Outcome run(const QString& text, int timeoutMs = 5000) {
        Outcome outcome;
        AutomationScript script = AutomationScript::parse(text);
        EXPECT_TRUE(script.ok()) << script.error.toStdString();
        QTextStream out(&outcome.out), err(&outcome.err);
        QEventLoop loop;
        AutomationRunner runner(std::move(script), &window_, scheduler_, out, err, [&](int status) {
            outcome.status = status;
            loop.quit();
        });
        // The single-shot timer uses loop as its context, so if it fires after run has returned,
        // the call is dropped rather than quitting some later loop.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        runner.start();
        loop.exec();
        return outcome;
    }

    QtScheduler scheduler_;
    HostWindow window_;
    QPushButton* go_ = nullptr;
    QLabel* status_ = nullptr;
    QLineEdit* entry_ = nullptr;
    // Counts clicks on both go-btn and covered-btn.
    int clicks_ = 0;
};

TEST_F(AutomationRun, ClicksPressTheButtonAndTextsAreRead) {
    const auto outcome = run(QStringLiteral(
        "click go-btn\n"
        "expect-text status CLICKED 1\n"
        "click go-btn\n"
        "print-text status\n"
        "quit\n"
        "click go-btn\n"));
    // Steps after quit never run, so only two clicks land, and print-text writes "text.", the id
    // and the label's current text to out.
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_EQ(clicks_, 2);  // nothing after quit runs
    EXPECT_EQ(outcome.out, "text.status: CLICKED 2\n");
}

TEST_F(AutomationRun, KeysTypeIntoTheFocusedWidget) {
    // Relies on SetUp having focused the entry, because key steps go to whichever widget holds
    // focus.
    ASSERT_EQ(QApplication::focusWidget(), entry_);
    // The keys h, i, Shift+A, Space and 7 build the text "hiA 7".
    const auto outcome = run(QStringLiteral("key h\nkey i\nkey Shift+A\nkey Space\nkey 7\nexpect-text entry hiA 7\nquit\n"));
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_EQ(entry_->text(), "hiA 7");
}

TEST_F(AutomationRun, AFailingStepStopsTheScriptWithStatusOne) {
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"click nowhere", "line 2: no element 'nowhere'"},
        {"click hidden-btn", "line 2: 'hidden-btn' is not visible"},
        {"click covered-btn", "line 2: 'covered-btn' is covered by 'overlay'"},
        {"expect-text status GONE", "line 2: 'status' shows \"READY\", expected \"GONE\""},
        {"print-text overlay", "line 2: 'overlay' shows no text"},
        {"select status synth", "line 2: 'status' has no option 'synth'"},
    };
    for (const auto& c : cases) {
        const auto outcome = run(QStringLiteral("print-window\n%1\nclick go-btn\nquit\n").arg(c.line));
        EXPECT_EQ(outcome.status, 1) << c.line;
        EXPECT_TRUE(outcome.err.contains(QString::fromUtf8(c.says))) << outcome.err.toStdString();
        EXPECT_EQ(clicks_, 0) << c.line;
    }
}

TEST_F(AutomationRun, WaitHoldsTheNextStepBack) {
    QElapsedTimer elapsed;
    elapsed.start();
    const auto outcome = run(QStringLiteral("wait 80\nquit\n"));
    EXPECT_EQ(outcome.status, 0);
    // Checks that at least 79 ms passed, one millisecond below the scripted wait.
    EXPECT_GE(elapsed.elapsed(), 79);
}

TEST_F(AutomationRun, PrintsTheWindowAndMemoryAndSavesAScreenshot) {
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("shots/window.png"));
    const auto outcome = run(QStringLiteral("print-window\nprint-rss\nscreenshot %1\nquit\n").arg(shot));
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();

    const QStringList lines = outcome.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Five lines in all: four from print-window, of which the fourth is not checked, and one from
    // print-rss.
    ASSERT_EQ(lines.size(), 5) << outcome.out.toStdString();
    EXPECT_EQ(lines[0], "window.id: main");
    EXPECT_EQ(lines[1], "window.title: Lidophone");
    EXPECT_EQ(lines[2], "window.size: 1400x900");
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("rss_mb: ")));
    // mid(8) drops the eight-character "rss_mb: " prefix, and the remaining value must lie between
    // 1 and 4096 megabytes.
    const double rss = lines[4].mid(8).toDouble();
    EXPECT_GT(rss, 1);
    EXPECT_LT(rss, 4096);

    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    // The screenshot lands in a shots subfolder that did not exist in the fresh temporary folder,
    // and it matches the window's 1400x900 size.
    EXPECT_EQ(image.size(), QSize(1400, 900));
    // The button is drawn where it stands: its outline and label differ
    // from the plain window around it.
    const QRgb background = image.pixel(700, 700);
    int drawn = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 110; ++x) drawn += image.pixel(x, y) != background;
    EXPECT_GT(drawn, 100);
}

}  // namespace
}  // namespace lido
