// A screen reader's view of the running application: its accessibility tree
// read over AT-SPI (the desktop's own bus, started for the test), and a
// keyboard-only player moving through it with Tab. The walk itself is
// accessibility_walk.py, the way assistive technology reads the tree.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "X11Session.h"

namespace {

TEST(LidophoneAccessibility, EveryControlIsNamedAndReachedWithTab) {
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!X11Session::available() || QStandardPaths::findExecutable("dbus-run-session").isEmpty() ||
        !QFile::exists("/usr/libexec/at-spi-bus-launcher") || !QFile::exists(python))
        GTEST_SKIP() << "needs Xvfb, xdotool, dbus and at-spi2-core";
    QProcess probe;
    probe.start(python, {"-c", "import pyatspi"});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) GTEST_SKIP() << "needs python3-pyatspi";

    X11Session x11;
    ASSERT_TRUE(x11.start(1400, 900)) << x11.why().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    QProcess walk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x11.display());
    env.remove("QT_QPA_PLATFORM");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    walk.setProcessEnvironment(env);
    walk.setProcessChannelMode(QProcess::MergedChannels);
    walk.start(QStandardPaths::findExecutable("dbus-run-session"),
               {"--", python, QStringLiteral(LIDO_E2E_SOURCE_DIR "/accessibility_walk.py"),
                QStringLiteral(LIDOPHONE_EXECUTABLE), home.path()});
    ASSERT_TRUE(walk.waitForFinished(110000)) << "the walk did not end";
    const QString out = QString::fromUtf8(walk.readAll());
    EXPECT_EQ(walk.exitCode(), 0) << out.toStdString() << x11.state().toStdString();
    EXPECT_TRUE(out.contains("accessibility findings: 0")) << out.toStdString();
}

}  // namespace
