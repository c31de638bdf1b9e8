// The real executable through a real audio device: a PulseAudio daemon with
// a null sink, whose monitor records exactly what a listener would hear.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <vector>

#include "LidophoneProcess.h"

namespace {

constexpr double kRate = 48000;

double rms(const std::vector<float>& x, size_t from, size_t to) {
    to = std::min(to, x.size());
    if (to <= from) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

// The strongest frequency between lo and hi Hz, by Goertzel on a grid.
double strongestFrequency(const std::vector<float>& x, size_t from, size_t to, double lo, double hi) {
    double best = 0, bestPower = -1;
    for (double f = lo; f <= hi; f += 0.25) {
        const double w = 2 * M_PI * f / kRate, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (size_t i = from; i < to; ++i) {
            const double s = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

TEST(LidophoneSound, HeldKeyZSoundsC3AndStopsAfterRelease) {
    const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
    const QString parec = QStandardPaths::findExecutable("parec");
    if (pulseaudio.isEmpty() || parec.isEmpty()) GTEST_SKIP() << "PulseAudio is not installed";

    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("HOME", runtime.path());
    QProcess daemon;
    daemon.setProcessEnvironment(env);
    daemon.start(pulseaudio, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--load=module-null-sink sink_name=out",
                              "--load=module-native-protocol-unix"});
    const QString socket = runtime.filePath("pulse/native");
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i) QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(socket)) << daemon.readAllStandardError().toStdString();
    const QString server = "unix:" + socket;
    env.insert("PULSE_SERVER", server);

    const QString recording = runtime.filePath("monitor.raw");
    QProcess recorder;
    recorder.setProcessEnvironment(env);
    recorder.setStandardOutputFile(recording);
    recorder.start(parec, {"-d", "out.monitor", "--format=s16le", "--rate=48000", "--channels=1", "--raw"});
    ASSERT_TRUE(recorder.waitForStarted(5000));
    QThread::msleep(300);

    const LidophoneRun run = runLidophone(QStringLiteral("sound"),
                                          {
                                              "wait 300",
                                              "click start-btn",
                                              "wait 200",
                                              "click tutorial-skip",
                                              // The pointer at the window's middle: expression 0.5, no bend.
                                              "mouse-move 700 450",
                                              "wait 300",
                                              "expect-text expression-label EXPRESSION: 50%",
                                              "key-down z",
                                              "wait 1000",
                                              "key-up z",
                                              "wait 1200",
                                              "quit",
                                          },
                                          60000, {{"LIDOPHONE_AUDIO", ""}, {"PULSE_SERVER", server}});
    QThread::msleep(200);
    recorder.terminate();
    recorder.waitForFinished(5000);
    daemon.kill();
    daemon.waitForFinished(5000);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<float> x(static_cast<size_t>(bytes.size()) / 2);
    for (size_t i = 0; i < x.size(); ++i) {
        int16_t v;
        std::memcpy(&v, bytes.constData() + 2 * i, 2);
        x[i] = v / 32768.f;
    }
    const size_t window = static_cast<size_t>(kRate * 0.05);
    ASSERT_GT(x.size(), window * 20);
    double loudest = 0;
    for (size_t i = 0; i + window <= x.size(); i += window) loudest = std::max(loudest, rms(x, i, i + window));
    ASSERT_GT(loudest, 1e-3) << "nothing reached the device";
    // The held note: windows within 12 dB of the loudest.
    size_t first = x.size(), last = 0;
    for (size_t i = 0; i + window <= x.size(); i += window)
        if (rms(x, i, i + window) > loudest / 4) {
            first = std::min(first, i);
            last = i + window;
        }
    ASSERT_GT(last, first + static_cast<size_t>(kRate * 0.5)) << "the note was not held for a second";
    const size_t middle = (first + last) / 2;
    const double pitch = strongestFrequency(x, middle - size_t(kRate / 4), middle + size_t(kRate / 4), 50, 1000);
    EXPECT_NEAR(pitch, 130.81, 130.81 * 0.02);

    const double held = rms(x, first, last);
    const size_t after = last + static_cast<size_t>(kRate * 0.3);
    ASSERT_LT(after + window, x.size()) << "the recording ends too soon after the release";
    const double tail = rms(x, after, after + window);
    EXPECT_LT(20 * std::log10(tail / held), -20) << "held " << held << ", 300 ms after release " << tail;
}

}  // namespace
