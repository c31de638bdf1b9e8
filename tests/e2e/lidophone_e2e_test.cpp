#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "LidophoneProcess.h"

namespace {

TEST(Lidophone, OpensItsWindowAndShowsTheScreen) {
    const QString shot = e2eArtefact(QStringLiteral("startup.png"));
    QFile::remove(shot);
    const LidophoneRun run = runLidophone(QStringLiteral("startup"), {
        QStringLiteral("wait 200"),
        QStringLiteral("print-window"),
        QStringLiteral("screenshot %1").arg(shot),
        QStringLiteral("print-rss"),
        QStringLiteral("quit"),
    });
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QStringList lines = run.outLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("window.id: main"))) << run.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("window.title: Lidophone"))) << run.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("window.size: 1400x900"))) << run.out.toStdString();
    // Every size a desktop asks for, so none is scaled up from a small one.
    EXPECT_TRUE(lines.contains(QStringLiteral("window.icon: 16x16 24x24 32x32 48x48 64x64 128x128")))
        << run.out.toStdString();
    // The first paint came, some time after the process started.
    const QStringList firstFrame = lines.filter(QStringLiteral("first_frame_ms: "));
    ASSERT_EQ(firstFrame.size(), 1) << run.out.toStdString();
    const double firstFrameMs = firstFrame.first().mid(16).toDouble();
    EXPECT_GT(firstFrameMs, 0);
    EXPECT_LT(firstFrameMs, 60000);
    EXPECT_EQ(lines.filter(QStringLiteral("rss_mb: ")).size(), 1) << run.out.toStdString();

    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << shot.toStdString();
    EXPECT_EQ(image.size(), QSize(1400, 900));

    // The host keeps nothing between runs; only the stored settings may.
    for (const QString& file : run.filesLeft)
        EXPECT_EQ(file, QStringLiteral("config/Lidophone/Lidophone.conf")) << "left behind: " << file.toStdString();
}

// The start button is pressed as a user would: audio starts (on the null
// device here), the overlay goes, and the display loop rewrites the readouts.
TEST(Lidophone, StartButtonStartsTheInstrument) {
    const QString shot = e2eArtefact(QStringLiteral("started.png"));
    QFile::remove(shot);
    const LidophoneRun run = runLidophone(QStringLiteral("started"), {
        QStringLiteral("wait 200"),
        QStringLiteral("expect-text status-mode MODE: VOLUME"),
        QStringLiteral("click start-btn"),
        QStringLiteral("wait 300"),
        QStringLiteral("expect-text status-mode LID: PITCH"),
        QStringLiteral("print-text expression-label"),
        QStringLiteral("expect-text lid-angle-text LID: --"),
        QStringLiteral("expect-text status-instrument HARMONIUM"),
        // A first start opens the tutorial; skipping it uncovers the screen.
        QStringLiteral("expect-text tutorial-step-counter 1/6"),
        QStringLiteral("click tutorial-skip"),
        QStringLiteral("print-window"),
        QStringLiteral("screenshot %1").arg(shot),
        // With the overlay gone a click reaches the controls beneath it.
        QStringLiteral("click octave-shift"),
        QStringLiteral("quit"),
    });
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    const QStringList lines = run.outLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("window.title: Lidophone"))) << run.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("window.size: 1400x900"))) << run.out.toStdString();
    // The pointer is the expression source while no bridge is connected.
    EXPECT_EQ(lines.filter(QRegularExpression("^text.expression-label: EXPRESSION: [0-9]+%$")).size(), 1)
        << run.out.toStdString();

    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << shot.toStdString();
    EXPECT_EQ(image.size(), QSize(1400, 900));
    // The start overlay covered everything in one colour; now the rust
    // heading and the keys show through.
    int accent = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixelColor(x, y) == QColor(0x8b, 0x3a, 0x2a)) ++accent;
    EXPECT_GT(accent, 500);
}

TEST(Lidophone, RefusesAnUnreadableScriptWithStatusTwo) {
    const LidophoneRun run =
        runLidophone(QStringLiteral("bad-script"), {QStringLiteral("print-window"), QStringLiteral("fly away")});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("line 2: unknown command \"fly\""))) << run.err.toStdString();
    // Refused before any window opened: nothing ran.
    EXPECT_FALSE(run.out.contains(QStringLiteral("window.title"))) << run.out.toStdString();
}

TEST(Lidophone, AFailingStepEndsTheRunWithStatusOne) {
    const LidophoneRun run = runLidophone(QStringLiteral("failing-step"),
                                          {QStringLiteral("click no-such-element"), QStringLiteral("quit")});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("line 1: no element 'no-such-element'"))) << run.err.toStdString();
}

// Under a desktop locale that writes decimals with a comma, the figures the
// application prints for scripts keep their dot.
TEST(Lidophone, FiguresKeepTheirDotUnderAGermanLocale) {
    const LidophoneRun run = runLidophone(QStringLiteral("german-locale"),
                                          {"wait 300", "click start-btn", "wait 200", "print-rss", "quit"}, 60000,
                                          {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QRegularExpression figure(QStringLiteral("^(first_frame_ms|rss_mb): [0-9]+\\.[0-9]$"));
    EXPECT_EQ(run.outLines().filter(figure).size(), 2) << run.out.toStdString();
}

// Scripted clicks and keys land where a player's would: a key after a click
// on a transport button or on a selector plays its note (the chord readout
// names it, the take records it) and leaves the selector as it was.
TEST(Lidophone, AKeyAfterAClickPlaysAsAPlayersWould) {
    const LidophoneRun run = runLidophone(QStringLiteral("click-then-key"), {
        QStringLiteral("click start-btn"),
        QStringLiteral("wait 300"),
        QStringLiteral("click tutorial-skip"),
        QStringLiteral("click rec-btn"),
        QStringLiteral("key-down q"),
        QStringLiteral("wait 100"),
        QStringLiteral("expect-text chord-display C"),
        QStringLiteral("key-up q"),
        QStringLiteral("wait 100"),
        QStringLiteral("click stop-btn"),
        QStringLiteral("wait 100"),
        QStringLiteral("expect-text transport-status 1 TRACK"),
        // The selector's list opens; note keys play and do not choose in it.
        QStringLiteral("click expression-mode"),
        QStringLiteral("key-down e"),
        QStringLiteral("wait 100"),
        QStringLiteral("expect-text chord-display E"),
        QStringLiteral("key-up e"),
        QStringLiteral("key Escape"),
        QStringLiteral("expect-text expression-mode Pitch"),
        QStringLiteral("quit"),
    });
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
}

}  // namespace

