/*
 * Runs a private PulseAudio daemon with one null sink, records its monitor with parec into a raw
 * file, and decodes that file into float samples in [-1, 1). available() only checks that both
 * tools are on the path; start() returns an empty string on success or a message naming the
 * failure; server() then gives the address to export as PULSE_SERVER; stop() ends the recorder,
 * then the daemon, and reads the file. rms and strongestFrequency measure level and pitch over a
 * sample range.
 */
#pragma once

// A PulseAudio daemon with a null sink, and a recorder on its monitor that
// captures exactly what a listener would hear; plus the signal measures the
// sound tests use.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Must equal the --rate passed to parec; strongestFrequency converts Hz to radians per sample with
// it.
inline constexpr double kMonitorRate = 48000;

class PulseNullSink {
public:
    // Empty when PulseAudio or parec is not installed.
    static bool available() {
        // Presence on the path only; start can still fail and then reports why.
        return !QStandardPaths::findExecutable("pulseaudio").isEmpty() &&
               !QStandardPaths::findExecutable("parec").isEmpty();
    }

    // Starts the daemon and the recorder; returns what went wrong, if anything.
    QString start() {
        // Owner-only access for the folder that serves as the daemon's runtime folder and home.
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        env.insert("HOME", runtime_.path());
        daemon_.setProcessEnvironment(env);
        // Only the listed modules load (-n skips the default configuration): a null sink named out
        // and the local socket protocol; the daemon stays in the foreground and never exits for
        // idleness.
        daemon_.start(QStandardPaths::findExecutable("pulseaudio"),
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--load=module-null-sink sink_name=out",
                       "--load=module-native-protocol-unix"});
        const QString socket = runtime_.filePath("pulse/native");
        // Up to 100 polls at 50 ms, about 5 s, for the socket to appear.
        for (int i = 0; i < 100 && !QFile::exists(socket); ++i) QThread::msleep(50);
        // The daemon's own error output is appended to help explain the failure.
        if (!QFile::exists(socket)) return "no PulseAudio socket: " + QString(daemon_.readAllStandardError());
        server_ = "unix:" + socket;
        env.insert("PULSE_SERVER", server_);
        recorder_.setProcessEnvironment(env);
        // start and stop both take the file name from recordingPath, so they always agree.
        recorder_.setStandardOutputFile(recordingPath());
        recorder_.start(QStandardPaths::findExecutable("parec"),
                        {"-d", "out.monitor", "--format=s16le", "--rate=48000", "--channels=1", "--raw"});
        if (!recorder_.waitForStarted(5000)) return QStringLiteral("parec did not start");
        // Time for parec to attach before the caller plays anything.
        QThread::msleep(300);
        return {};
    }

    // Empty until start has found the socket.
    const QString& server() const { return server_; }

    // Stops recording and the daemon; returns the recorded samples.
    std::vector<float> stop() {
        // Lets the tail of the sound reach the monitor before recording ends.
        QThread::msleep(200);
        recorder_.terminate();
        recorder_.waitForFinished(5000);
        daemon_.kill();
        daemon_.waitForFinished(5000);
        QFile file(recordingPath());
        std::vector<float> x;
        // An empty vector when no recording exists, as after a start that failed before parec ran.
        if (!file.open(QIODevice::ReadOnly)) return x;
        const QByteArray bytes = file.readAll();
        x.resize(static_cast<size_t>(bytes.size()) / 2);
        for (size_t i = 0; i < x.size(); ++i) {
            int16_t v;
            std::memcpy(&v, bytes.constData() + 2 * i, 2);
            // Scaling by 32768 maps the 16-bit range onto [-1, 1).
            x[i] = v / 32768.f;
        }
        return x;
    }

private:
    QString recordingPath() const { return runtime_.filePath("monitor.raw"); }

    QTemporaryDir runtime_;
    QProcess daemon_;
    QProcess recorder_;
    QString server_;
};

inline double rms(const std::vector<float>& x, size_t from, size_t to) {
    // Clamped to the data; an empty or reversed range gives 0 instead of dividing by zero.
    to = std::min(to, x.size());
    if (to <= from) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

// The strongest frequency between lo and hi Hz, by Goertzel on a grid.
inline double strongestFrequency(const std::vector<float>& x, size_t from, size_t to, double lo, double hi) {
    // Clamping here keeps a range that runs past the end from reading beyond the samples.
    to = std::min(to, x.size());
    double best = 0, bestPower = -1;
    // A 0.25 Hz grid; every step costs one pass over [from, to).
    for (double f = lo; f <= hi; f += 0.25) {
        const double w = 2 * M_PI * f / kMonitorRate, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (size_t i = from; i < to; ++i) {
            const double s = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // Goertzel power at f; strict > keeps the lowest frequency on ties, and 0 comes back when
        // lo exceeds hi.
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}
