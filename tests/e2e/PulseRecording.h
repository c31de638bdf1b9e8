/*
 * Owns a PulseAudio daemon with a null sink and a parec recorder on that sink's monitor, both
 * started in start and ended in stop or, failing that, in the destructor. start returns false with
 * the reason left in why(); on success server() gives the PULSE_SERVER address for the program
 * under test. stop decodes the raw 16-bit mono recording into floats.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>
#include <cstring>
#include <vector>

// A PulseAudio daemon of its own with a null sink, and a recording of that
// sink's monitor: exactly what a listener would hear, mono, 48 kHz.
class PulseRecording {
public:
    // Must stay equal to the --rate argument given to parec.
    static constexpr double kRate = 48000;

    static bool available() {
        return !QStandardPaths::findExecutable("pulseaudio").isEmpty() &&
               !QStandardPaths::findExecutable("parec").isEmpty();
    }

    // Starts the daemon and the recorder; false (with why()) on failure.
    bool start() {
        // Owner-only access; the folder is the daemon's runtime folder and home, and holds the
        // recording.
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        env.insert("HOME", runtime_.path());
        daemon_.setProcessEnvironment(env);
        daemon_.start(QStandardPaths::findExecutable("pulseaudio"),
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--load=module-null-sink sink_name=out",
                       "--load=module-native-protocol-unix"});
        const QString socket = runtime_.filePath("pulse/native");
        // About 5 s of 50 ms polls for the socket the native protocol module creates.
        for (int i = 0; i < 100 && !QFile::exists(socket); ++i) QThread::msleep(50);
        if (!QFile::exists(socket)) {
            // The daemon's standard error, which may be empty if it printed nothing.
            why_ = daemon_.readAllStandardError();
            return false;
        }
        server_ = "unix:" + socket;
        env.insert("PULSE_SERVER", server_);
        recorder_.setProcessEnvironment(env);
        recorder_.setStandardOutputFile(runtime_.filePath("monitor.raw"));
        recorder_.start(QStandardPaths::findExecutable("parec"),
                        {"-d", "out.monitor", "--format=s16le", "--rate=48000", "--channels=1", "--raw"});
        if (!recorder_.waitForStarted(5000)) {
            why_ = "parec did not start";
            return false;
        }
        // Lets the recorder attach before the caller plays.
        QThread::msleep(300);
        return true;
    }

    // Stops recording and returns the samples in [-1, 1].
    std::vector<float> stop() {
        // Lets the tail of the sound reach the recorder before it ends.
        QThread::msleep(200);
        recorder_.terminate();
        recorder_.waitForFinished(5000);
        // The daemon ends only after the recorder, which needs it to the last sample.
        daemon_.kill();
        daemon_.waitForFinished(5000);
        QFile file(runtime_.filePath("monitor.raw"));
        std::vector<float> x;
        if (!file.open(QIODevice::ReadOnly)) return x;
        const QByteArray bytes = file.readAll();
        // Two bytes per sample; an odd trailing byte is ignored.
        x.resize(static_cast<size_t>(bytes.size()) / 2);
        for (size_t i = 0; i < x.size(); ++i) {
            int16_t v;
            std::memcpy(&v, bytes.constData() + 2 * i, 2);
            x[i] = v / 32768.f;
        }
        return x;
    }

    // Kills whichever process still runs, recorder first, so a test that returns early leaves none
    // behind; after stop both are already ended and nothing happens.
    ~PulseRecording() {
        for (QProcess* p : {&recorder_, &daemon_})
            if (p->state() != QProcess::NotRunning) p->kill(), p->waitForFinished(2000);
    }

    // The address a client gives as PULSE_SERVER.
    QString server() const { return server_; }
    // Empty unless start has failed.
    QString why() const { return why_; }

private:
    QTemporaryDir runtime_;
    QProcess daemon_;
    QProcess recorder_;
    QString server_;
    QString why_;
};
