// The real executable on a real X server (Xvfb): out of sight, minimised or
// covered by another window, it draws nothing and costs next to nothing; in
// sight again, it draws on.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <unistd.h>

#include "LidophoneProcess.h"
#include "X11Session.h"

namespace {

// Seconds of processor time the process has used (every thread).
double cpuSeconds(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15; the first after the name is 3.
    if (fields.size() < 13) return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The share of one core the process uses over the next `ms`.
double cpuShare(qint64 pid, int ms) {
    const double before = cpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(ms);
    return (cpuSeconds(pid) - before) / (double(clock.elapsed()) / 1000.0);
}

// A plain window of our own over the whole screen, as another program's
// window covering lidophone's would be.
class CoveringWindow {
public:
    explicit CoveringWindow(const QString& display) {
        connection_ = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {screen->black_pixel, 1};  // no window manager places it: override-redirect
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    ~CoveringWindow() {
        if (window_) xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
        xcb_disconnect(connection_);
    }
    bool ok() const { return window_ != 0; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

TEST(LidophoneX11, OutOfSightItDrawsNothingAndInSightItDrawsOn) {
    if (!X11Session::available()) GTEST_SKIP() << "needs Xvfb, xdotool and xset";
    X11Session x11;
    ASSERT_TRUE(x11.start(1400, 900)) << x11.why().toStdString();

    const QString scriptPath = e2eArtefact(QStringLiteral("x11-out-of-sight.script"));
    QFile script(scriptPath);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("wait 300\nclick start-btn\nwait 200\nclick tutorial-skip\nprint-text status-instrument\nwait 60000\nquit\n");
    script.close();
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), x11.display());
    env.insert(QStringLiteral("LIDOPHONE_AUDIO"), QStringLiteral("null"));
    env.insert(QStringLiteral("LIDOPHONE_AUTOMATION"), scriptPath);
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(LIDOPHONE_EXECUTABLE), {});
    QString out;
    QElapsedTimer started;
    started.start();
    while (!out.contains(QStringLiteral("text.status-instrument:")) && started.elapsed() < 30000 &&
           app.state() != QProcess::NotRunning) {
        app.waitForReadyRead(100);
        out += QString::fromUtf8(app.readAllStandardOutput());
    }
    ASSERT_TRUE(out.contains(QStringLiteral("text.status-instrument:"))) << app.readAllStandardError().toStdString();
    const QString window =
        x11.output("xdotool", {"search", "--onlyvisible", "--pid", QString::number(app.processId())}).split('\n').value(0);
    ASSERT_FALSE(window.isEmpty());
    QThread::msleep(500);  // the plate has started moving

    const qint64 pid = app.processId();
    const double shown = cpuShare(pid, 2000);
    ASSERT_EQ(x11.run("xdotool", {"windowunmap", window}), 0);  // as a window manager minimises
    QThread::msleep(300);
    const double minimised = cpuShare(pid, 2000);
    ASSERT_EQ(x11.run("xdotool", {"windowmap", window}), 0);
    QThread::msleep(300);
    const double back = cpuShare(pid, 2000);
    double covered = -1;
    {
        CoveringWindow cover(x11.display());
        ASSERT_TRUE(cover.ok());
        QThread::msleep(300);
        covered = cpuShare(pid, 2000);
    }
    QThread::msleep(300);
    const double uncovered = cpuShare(pid, 2000);
    app.kill();
    app.waitForFinished(5000);

    // The plate drawn sixty times a second is most of what the program does
    // while nothing sounds; out of sight only the audio clock and the
    // readouts go on.
    EXPECT_LT(minimised, shown / 3) << "shown " << shown << ", minimised " << minimised;
    EXPECT_LT(covered, shown / 3) << "shown " << shown << ", covered " << covered;
    EXPECT_GT(back, 2 * minimised) << "minimised " << minimised << ", back " << back;
    EXPECT_GT(uncovered, 2 * covered) << "covered " << covered << ", uncovered " << uncovered;
}

}  // namespace
