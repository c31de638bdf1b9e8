/*
 * Starts a private PulseAudio daemon whose only output is a null sink named out, records that
 * sink's monitor with parec into a raw file, and turns the file into float samples. Call start
 * first; when it returns true, hand `server` to the program under test as PULSE_SERVER, let it
 * play, then call stop once, which ends both processes before reading the file. The free functions
 * measure those samples: rms gives a level, strongestFrequency a pitch, and heldSpan the stretch
 * where a note sounds.
 */
#pragma once

// A PulseAudio daemon with a null sink, and a recording of its monitor:
// exactly what a listener would hear from the application.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Samples per second of the recording; must equal the --rate given to parec, since the measures
// below turn Hz and seconds into sample counts with it.
constexpr double kSinkRate = 48000;

class NullSink {
public:
    // False, with `problem` set, when PulseAudio is missing or does not start.
    bool start() {
        // Checked before anything starts, so a machine without the tools gets exactly the message
        // a test compares against to skip rather than fail.
        const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
        const QString parec = QStandardPaths::findExecutable("parec");
        if (pulseaudio.isEmpty() || parec.isEmpty()) {
            problem = "PulseAudio is not installed";
            return false;
        }
        // The temporary folder is both XDG_RUNTIME_DIR and HOME of the daemon, and is given
        // owner-only access, the mode of a runtime folder.
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        env.insert("HOME", runtime_.path());
        daemon_.setProcessEnvironment(env);
        // -n skips the default configuration, so only the two listed modules load; --daemonize=no
        // keeps it a child that kill() can end, and --exit-idle-time=-1 keeps it up while no
        // client is connected.
        daemon_.start(pulseaudio, {"-n", "--daemonize=no", "--exit-idle-time=-1",
                                   "--load=module-null-sink sink_name=out", "--load=module-native-protocol-unix"});
        const QString socket = runtime_.filePath("pulse/native");
        // Polls up to 100 times at 50 ms, about 5 s, for the socket the native protocol module
        // creates.
        for (int i = 0; i < 100 && !QFile::exists(socket); ++i) QThread::msleep(50);
        if (!QFile::exists(socket)) {
            problem = "the daemon did not start: " + daemon_.readAllStandardError().toStdString();
            return false;
        }
        // Set only once the socket exists, so it stays empty after a failed start.
        server = "unix:" + socket;
        env.insert("PULSE_SERVER", server);
        recorder_.setProcessEnvironment(env);
        // parec's standard output goes straight into the file, so stop can read everything after
        // the recorder has ended.
        recorder_.setStandardOutputFile(runtime_.filePath("monitor.raw"));
        // Mono, signed 16-bit little-endian, 48 kHz: the exact layout stop decodes.
        recorder_.start(parec, {"-d", "out.monitor", "--format=s16le", "--rate=48000", "--channels=1", "--raw"});
        if (!recorder_.waitForStarted(5000)) {
            problem = "parec did not start";
            return false;
        }
        // Gives the recorder time to attach before the caller starts playing, so the first sound
        // is not missed.
        QThread::msleep(300);
        return true;
    }

    // Stops recording and returns what the monitor heard, in [-1, 1].
    std::vector<float> stop() {
        // Lets the last of the sound reach the monitor before the recorder ends; the daemon is
        // killed only after that.
        QThread::msleep(200);
        recorder_.terminate();
        recorder_.waitForFinished(5000);
        daemon_.kill();
        daemon_.waitForFinished(5000);
        QFile file(runtime_.filePath("monitor.raw"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = file.readAll();
        // Two bytes per sample; a trailing odd byte is dropped by the integer division.
        std::vector<float> x(static_cast<size_t>(bytes.size()) / 2);
        for (size_t i = 0; i < x.size(); ++i) {
            int16_t v;
            std::memcpy(&v, bytes.constData() + 2 * i, 2);
            // Dividing by 32768 maps -32768..32767 onto [-1, 1).
            x[i] = v / 32768.f;
        }
        return x;
    }

    QString server;
    std::string problem;

private:
    QTemporaryDir runtime_;
    QProcess daemon_;
    QProcess recorder_;
};

// Root mean square over [from, to); `to` is clamped to the length and an empty or reversed range
// gives 0. Samples 0.5 and -0.5 give 0.5.
inline double rms(const std::vector<float>& x, size_t from, size_t to) {
    to = std::min(to, x.size());
    if (to <= from) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

// The strongest frequency between lo and hi Hz, by Goertzel on a grid.
inline double strongestFrequency(const std::vector<float>& x, size_t from, size_t to, double lo, double hi) {
    double best = 0, bestPower = -1;
    // Tries every frequency from lo to hi in 0.25 Hz steps, each a full pass over the range; lo
    // 430 and hi 450 make 81 passes. If lo exceeds hi the result is 0.
    for (double f = lo; f <= hi; f += 0.25) {
        const double w = 2 * M_PI * f / kSinkRate, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (size_t i = from; i < to; ++i) {
            const double s = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // Squared magnitude of the Goertzel filter at f; the strict comparison keeps the lowest
        // frequency on a tie.
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

// The span of a held note: the 50 ms windows within 12 dB of the loudest.
struct HeldSpan {
    // Half-open sample range [first, last), and the RMS of the loudest window.
    size_t first = 0, last = 0;
    double loudest = 0;
};

inline HeldSpan heldSpan(const std::vector<float>& x) {
    // 2400 samples per window; a trailing partial window is never measured.
    const size_t window = static_cast<size_t>(kSinkRate * 0.05);
    // first starts at the length so std::min can lower it; in silence or under 2400 samples
    // nothing passes and the span stays {size, 0, 0}.
    HeldSpan span{x.size(), 0, 0};
    for (size_t i = 0; i + window <= x.size(); i += window) span.loudest = std::max(span.loudest, rms(x, i, i + window));
    for (size_t i = 0; i + window <= x.size(); i += window)
        if (rms(x, i, i + window) > span.loudest / 4) {
            // A quarter of the loudest amplitude is 12 dB down. Quiet windows between loud ones do
            // not split the span: first is the earliest passing window, last the end of the
            // latest.
            span.first = std::min(span.first, i);
            span.last = i + window;
        }
    return span;
}
