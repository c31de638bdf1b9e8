// The real executable on a real X server (Xvfb) with a desktop's usual key
// auto-repeat, played through a real audio device (a PulseAudio null sink).
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "LidophoneProcess.h"
#include "NullSink.h"
#include "X11Session.h"

namespace {

// Times (seconds) where a sound starts or is struck again: the level of a
// 10 ms window, within 12 dB of the loudest, at least doubles (6 dB) over the three sounding windows
// before it, 100 ms or more after the last. Windows of exact digital silence inside a sound are the
// device's dropouts on a loaded machine and are stepped over.
std::vector<double> onsets(const std::vector<float>& x) {
    const size_t window = static_cast<size_t>(kSinkRate * 0.01);
    std::vector<double> level;
    for (size_t i = 0; i + window <= x.size(); i += window) level.push_back(rms(x, i, i + window));
    const double loudest = level.empty() ? 0 : *std::max_element(level.begin(), level.end());
    std::vector<double> found;
    std::vector<double> sounding;  // levels of the windows that carried sound, in order
    for (size_t i = 0; i < level.size(); ++i) {
        if (level[i] == 0) continue;
        // A strike comes within 12 dB of the loudest; quieter rises are the
        // tail of a release meeting a dropout.
        if (level[i] > loudest / 4) {
            double before = 0;
            const size_t n = std::min<size_t>(3, sounding.size());
            for (size_t k = sounding.size() - n; k < sounding.size(); ++k) before += sounding[k] / double(n);
            const double t = double(i) * 0.01;
            // An attack rising over two windows is one onset.
            if ((n == 0 || level[i] > 2 * before) && (found.empty() || t - found.back() > 0.1)) found.push_back(t);
        }
        sounding.push_back(level[i]);
    }
    return found;
}

// Starts lidophone on the X server, running the script, and waits for a
// line on its output.
struct AppOnX11 {
    AppOnX11(const X11Session& x11, const NullSink& pulse, const QStringList& script,
             const QString& name = QStringLiteral("x11-held-key")) {
        const QString path = e2eArtefact(name + ".script");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(script.join('\n').toUtf8() + '\n');
        file.close();
        QDir(home.path()).mkpath("runtime");
        QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", x11.display());
        env.insert("PULSE_SERVER", pulse.server);
        env.remove("LIDOPHONE_AUDIO");
        env.insert("LIDOPHONE_AUTOMATION", path);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(LIDOPHONE_EXECUTABLE), {});
    }
    bool waitForLine(const QString& start, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            out += QString::fromUtf8(process.readAllStandardOutput());
            if (out.contains(start)) return true;
            if (process.state() == QProcess::NotRunning) return false;
            process.waitForReadyRead(100);
        }
        return false;
    }
    ~AppOnX11() {
        if (process.state() != QProcess::NotRunning) process.kill(), process.waitForFinished(5000);
    }

    QTemporaryDir home;
    QProcess process;
    QString out;
};

// Holding a key for 3 s with X auto-repeat on (a release and a press every
// 40 ms after 660 ms) plucks the guitar string once.
TEST(LidophoneX11, AHeldKeyWithAutoRepeatStrikesOnce) {
    if (!X11Session::available()) GTEST_SKIP() << "needs Xvfb, xdotool and xset";
    X11Session x11;
    ASSERT_TRUE(x11.start(1400, 900)) << x11.why().toStdString();
    NullSink pulse;
    if (!pulse.start()) {
        if (pulse.problem == "PulseAudio is not installed") GTEST_SKIP() << pulse.problem;
        FAIL() << pulse.problem;
    }

    AppOnX11 app(x11, pulse,
                 {"wait 300", "click start-btn", "wait 200", "click tutorial-skip",
                  "click-attr data-instrument guitar", "wait 300", "print-text status-instrument", "wait 7000",
                  "quit"});
    ASSERT_TRUE(app.waitForLine("text.status-instrument:", 30000))
        << app.out.toStdString() << app.process.readAllStandardError().toStdString();
    // The pointer over the window gives it the keyboard (no window manager)
    // and sets the expression to its middle.
    ASSERT_EQ(x11.run("xdotool", {"mousemove", "700", "450"}), 0);
    QThread::msleep(300);
    ASSERT_EQ(x11.run("xdotool", {"keydown", "z"}), 0);
    QThread::msleep(3000);
    ASSERT_EQ(x11.run("xdotool", {"keyup", "z"}), 0);
    ASSERT_TRUE(app.process.waitForFinished(30000));
    const QString err = QString::fromUtf8(app.process.readAllStandardError());
    ASSERT_EQ(app.process.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(app.out.contains("text.status-instrument: GUITAR")) << app.out.toStdString();

    const std::vector<float> x = pulse.stop();
    ASSERT_GT(x.size(), size_t(kSinkRate * 4));
    ASSERT_GT(rms(x, 0, x.size()), 1e-4) << "nothing reached the device";
    {
        QFile raw(e2eArtefact("x11-held-key.raw"));
        if (raw.open(QIODevice::WriteOnly)) raw.write(reinterpret_cast<const char*>(x.data()), qint64(x.size() * sizeof(float)));
    }
    const std::vector<double> found = onsets(x);
    std::string times;
    for (double t : found) times += std::to_string(t) + " ";
    EXPECT_EQ(found.size(), 1u) << "onsets at " << times;
}

// Typing a SoundFont file's path into its file dialog with real keys: the
// field gets every key, note letters included, and nothing sounds; the file
// that opens is the one typed (it is no SoundFont, and the screen names it).
TEST(LidophoneX11, TypingIntoTheSoundFontDialogFillsItsFieldAndPlaysNothing) {
    if (!X11Session::available()) GTEST_SKIP() << "needs Xvfb, xdotool and xset";
    X11Session x11;
    ASSERT_TRUE(x11.start(1400, 900)) << x11.why().toStdString();
    NullSink pulse;
    if (!pulse.start()) {
        if (pulse.problem == "PulseAudio is not installed") GTEST_SKIP() << pulse.problem;
        FAIL() << pulse.problem;
    }
    QTemporaryDir dir;
    const QString typed = dir.filePath("qwerty-zxcv.sf2");
    {
        QFile junk(typed);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a SoundFont");
    }
    AppOnX11 app(x11, pulse,
                 {"wait 300", "click start-btn", "wait 200", "click tutorial-skip", "print-text status-instrument",
                  "select sound-variant soundfont-file", "wait 1500", "print-text header-status",
                  "print-text chord-display", "quit"},
                 QStringLiteral("x11-file-dialog"));
    ASSERT_TRUE(app.waitForLine("text.status-instrument:", 30000))
        << app.out.toStdString() << app.process.readAllStandardError().toStdString();
    QString dialog;
    for (int i = 0; i < 100 && dialog.isEmpty(); ++i) {
        dialog = x11.output("xdotool", {"search", "--name", "^SoundFont File$"}).split('\n', Qt::SkipEmptyParts).value(0);
        if (dialog.isEmpty()) QThread::msleep(100);
    }
    ASSERT_FALSE(dialog.isEmpty()) << "no file dialog opened";
    ASSERT_EQ(x11.run("xdotool", {"windowfocus", "--sync", dialog}), 0);
    QThread::msleep(300);
    ASSERT_EQ(x11.run("xdotool", {"type", "--delay", "40", typed}), 0);
    QThread::msleep(300);
    ASSERT_EQ(x11.run("xdotool", {"key", "Return"}), 0);
    ASSERT_TRUE(app.process.waitForFinished(30000));
    app.out += QString::fromUtf8(app.process.readAllStandardOutput());
    const QString err = QString::fromUtf8(app.process.readAllStandardError());
    ASSERT_EQ(app.process.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(app.out.contains("text.header-status: CANNOT LOAD QWERTY-ZXCV.SF2")) << app.out.toStdString();
    EXPECT_TRUE(err.contains("Failed to load SoundFont " + typed)) << err.toStdString();
    EXPECT_TRUE(app.out.contains("text.chord-display: ---")) << app.out.toStdString();
    const std::vector<float> x = pulse.stop();
    ASSERT_GT(x.size(), size_t(kSinkRate));
    EXPECT_LT(rms(x, 0, x.size()), 1e-4) << "a typed letter played a note";
}

}  // namespace
