// The real executable's audio device coming and going: a PulseAudio daemon
// whose only sink is unloaded while a note is held, then loaded again. The
// header says "NO AUDIO" meanwhile, the console says what happened, and the
// held note sounds on the sink once it is back. Also the command line's
// audio options as a user mistypes them.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "LidophoneProcess.h"

namespace {

// Runs a command to its end; its standard output, trimmed.
QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env, int* status = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    // Waits at most 10 s; whatever the command printed by then is returned.
    p.waitForFinished(10000);
    // -1 when the command crashed, otherwise its exit code.
    if (status) *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Reads the process's output until a line equals `line` or the time is up.
bool waitForLine(QProcess& process, QString& seen, const QString& line, int timeoutMs) {
    // Only whole lines are compared; a partial last line stays in `seen` for the next round or
    // call. With seen "a\nb\nc" and line "b", the lines a and b are checked, b matches, and seen
    // keeps "c".
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        seen += QString::fromUtf8(process.readAllStandardOutput());
        const qsizetype lastEnd = seen.lastIndexOf(QLatin1Char('\n'));
        if (lastEnd >= 0) {
            const QStringList lines = seen.left(lastEnd).split(QLatin1Char('\n'));
            if (lines.contains(line)) {
                seen = seen.mid(lastEnd + 1);
                return true;
            }
            // Lines without a match are discarded, so a later call only sees newer output.
            seen = seen.mid(lastEnd + 1);
        }
        // Checked after reading, so output the program wrote just before ending is still searched.
        if (process.state() == QProcess::NotRunning) return false;
        // Sleeps up to 100 ms for more output instead of spinning.
        process.waitForReadyRead(100);
    }
    return false;
}

// RMS of raw signed 16-bit samples scaled to [-1, 1); empty input gives 0.
double recordedRms(const QByteArray& bytes) {
    const size_t n = static_cast<size_t>(bytes.size()) / 2;
    if (n == 0) return 0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        int16_t v;
        std::memcpy(&v, bytes.constData() + 2 * i, 2);
        sum += (v / 32768.0) * (v / 32768.0);
    }
    return std::sqrt(sum / double(n));
}

TEST(AudioDevice, ALostSinkShowsNoAudioAndPlayingResumesWhenItReturns) {
    const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
    const QString pactl = QStandardPaths::findExecutable("pactl");
    const QString parec = QStandardPaths::findExecutable("parec");
    if (pulseaudio.isEmpty() || pactl.isEmpty() || parec.isEmpty()) GTEST_SKIP() << "PulseAudio is not installed";

    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("HOME", runtime.path());
    QProcess daemon;
    daemon.setProcessEnvironment(env);
    // No sink at start: the null sink is loaded afterwards as its own module, so it can be
    // unloaded and loaded again.
    daemon.start(pulseaudio, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--load=module-native-protocol-unix"});
    const QString socket = runtime.filePath("pulse/native");
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i) QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(socket)) << daemon.readAllStandardError().toStdString();
    env.insert("PULSE_SERVER", "unix:" + socket);
    // pactl prints the new module's index, which unload-module needs; empty output means the load
    // failed.
    auto loadSink = [&] { return run(pactl, {"load-module", "module-null-sink", "sink_name=out"}, env); };
    QString sinkModule = loadSink();
    ASSERT_FALSE(sinkModule.isEmpty());

    // A held harmonium note, and the header read five times a second.
    QStringList script = {"wait 300", "click start-btn", "wait 200", "click tutorial-skip", "mouse-move 700 450",
                          "key-down z"};
    // 250 reads 200 ms apart, about 50 s, outlast the waits below (20, 8 and 10 s plus 1.5 s of
    // recording).
    for (int i = 0; i < 250; ++i) script << "print-text header-status" << "wait 200";
    script << "key-up z" << "quit";
    const QString scriptPath = e2eArtefact("audio-device.script");
    QFile scriptFile(scriptPath);
    ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    scriptFile.write(script.join(QLatin1Char('\n')).toUtf8() + '\n');
    scriptFile.close();

    QTemporaryDir home;
    QProcessEnvironment appEnv = env;
    // A home of its own for the application, while it keeps the daemon's XDG_RUNTIME_DIR and
    // PULSE_SERVER.
    appEnv.insert("HOME", home.path());
    appEnv.insert("XDG_CONFIG_HOME", home.filePath("config"));
    appEnv.insert("XDG_DATA_HOME", home.filePath("data"));
    appEnv.insert("XDG_CACHE_HOME", home.filePath("cache"));
    appEnv.insert("QT_QPA_PLATFORM", "offscreen");
    appEnv.insert("LIDOPHONE_AUTOMATION", scriptPath);
    // Removed so no inherited value reaches the application; the device is chosen by
    // --audio-device.
    appEnv.remove("LIDOPHONE_AUDIO");
    QProcess app;
    app.setProcessEnvironment(appEnv);
    app.start(QStringLiteral(LIDOPHONE_EXECUTABLE), {"--audio-device", "pulse", "--buffer-frames", "512"});
    ASSERT_TRUE(app.waitForStarted(10000));

    QString pending;
    // `pending` carries an unfinished line from one wait into the next.
    const bool playing = waitForLine(app, pending, "text.header-status: SYS OK", 20000);
    QString lostAt, backAt;
    bool lost = false, back = false;
    if (playing) {
        // Unloading the module removes the daemon's only sink.
        run(pactl, {"unload-module", sinkModule}, env);
        lost = waitForLine(app, pending, "text.header-status: NO AUDIO", 8000);
        sinkModule = loadSink();
        // A return is waited for only after the loss was seen.
        back = lost && waitForLine(app, pending, "text.header-status: SYS OK", 10000);
    }
    QByteArray heard;
    // 1.5 s of the reloaded sink's monitor, read from parec's standard output once it has ended.
    if (back) {
        QProcess recorder;
        recorder.setProcessEnvironment(env);
        recorder.start(parec, {"-d", "out.monitor", "--format=s16le", "--rate=48000", "--channels=1", "--raw"});
        recorder.waitForStarted(5000);
        QThread::msleep(1500);
        recorder.terminate();
        recorder.waitForFinished(5000);
        heard = recorder.readAllStandardOutput();
    }
    // Everything is stopped before the assertions, so a failed ASSERT leaves no process running,
    // and the error output is collected for the messages.
    app.kill();
    app.waitForFinished(5000);
    const QString err = QString::fromUtf8(app.readAllStandardError());
    daemon.kill();
    daemon.waitForFinished(5000);

    ASSERT_TRUE(playing) << "the header never said SYS OK on the device\n" << err.toStdString();
    ASSERT_TRUE(lost) << "no NO AUDIO within 8 s of the sink going\n" << err.toStdString();
    ASSERT_TRUE(back) << "the header did not come back within 10 s of the sink returning\n" << err.toStdString();
    EXPECT_TRUE(err.contains("lost (")) << err.toStdString();
    EXPECT_TRUE(err.contains("playing on the null output")) << err.toStdString();
    EXPECT_TRUE(err.contains("is back")) << err.toStdString();
    // 48000 bytes are 24000 samples, half a second at 48 kHz mono 16-bit.
    ASSERT_GT(heard.size(), 48000) << "the recording of the returned sink is too short";
    // Only the later half is measured, after the sink has had time to carry sound; 1e-3 is about
    // -60 dB of full scale.
    EXPECT_GT(recordedRms(heard.right(heard.size() / 2)), 1e-3) << "the held note is not heard on the returned sink";
}

TEST(AudioDevice, BadAudioOptionsExitWithOneLineAndStatus2) {
    // Each case is one option as a user might mistype it: a zero count, a word for a number, an
    // unknown device, an unknown option.
    const QStringList cases[] = {
        {"--buffer-frames", "0"},
        {"--sample-rate", "fast"},
        {"--audio-device", "nosuchapi:card"},
        {"--no-such-option"},
    };
    // One owner-only runtime folder serves every case.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QStringList& args : cases) {
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(LIDOPHONE_EXECUTABLE), args);
        ASSERT_TRUE(app.waitForFinished(20000)) << args.join(' ').toStdString();
        // Status 2 on every bad option.
        EXPECT_EQ(app.exitCode(), 2) << args.join(' ').toStdString();
        const QStringList lines =
            QString::fromUtf8(app.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith("lidophone: ")) << lines[0].toStdString();
        // The one line must name the offending option, args[0].
        EXPECT_TRUE(lines[0].contains(args[0])) << lines[0].toStdString();
    }
}

}  // namespace
