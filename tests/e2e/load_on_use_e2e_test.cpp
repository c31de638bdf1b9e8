// The real executable offscreen: the libraries of the export's encoders and
// of the sampled sounds are not loaded until those features are used, so a
// start that never exports or picks a SoundFont voice does not pay for them;
// nor does the bridge's plain WebSocket pay for TLS, nor for Qt's network
// library with the Kerberos and proxy libraries it brings.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "LidophoneProcess.h"

namespace {

QString mappedFiles(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

struct Running {
    QProcess process;
    QString out;

    // Until a line starting with `marker` has been printed.
    bool waitFor(const QString& marker, int timeoutMs = 30000) {
        QElapsedTimer clock;
        clock.start();
        while (!out.contains(marker) && clock.elapsed() < timeoutMs && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            out += QString::fromUtf8(process.readAllStandardOutput());
        }
        return out.contains(marker);
    }
};

TEST(LidophoneLoadOnUse, ExportAndSampledSoundLibrariesLoadWhenFirstUsed) {
    const QString scriptPath = e2eArtefact(QStringLiteral("load-on-use.script"));
    QFile script(scriptPath);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(
        "print-text status-instrument\n"
        "wait 1500\n"
        "click start-btn\n"
        "wait 300\n"
        "click tutorial-skip\n"
        "wait 1500\n"
        "print-text expression-label\n"
        "click export-btn\n"
        "wait 1500\n"
        "click export-btn\n"
        "wait 1000\n"
        "print-text transport-status\n"
        "wait 1500\n"
        "select sound-variant harmonium:church\n"
        "wait 4000\n"
        "print-text header-status\n"
        "wait 1500\n"
        "quit\n");
    script.close();
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QDir(home.path()).mkpath(QStringLiteral("downloads"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LIDOPHONE_AUDIO"), QStringLiteral("null"));
    env.insert(QStringLiteral("LIDOPHONE_DOWNLOAD_DIR"), home.filePath(QStringLiteral("downloads")));
    env.insert(QStringLiteral("LIDOPHONE_AUTOMATION"), scriptPath);
#ifdef LIDO_BRIDGE_EXECUTABLE
    // The real bridge, with angles typed in.
    QProcess bridge;
    bridge.start(QStringLiteral(LIDO_BRIDGE_EXECUTABLE), {QStringLiteral("--stdin")});
    ASSERT_TRUE(bridge.waitForStarted(5000));
#endif
    Running app;
    app.process.setProcessEnvironment(env);
    app.process.setProcessChannelMode(QProcess::MergedChannels);
    app.process.start(QStringLiteral(LIDOPHONE_EXECUTABLE), {});

    // The window is up: neither FFmpeg nor FluidSynth is there, nor the
    // sound-card outputs' module with the sound server's libraries.
    ASSERT_TRUE(app.waitFor(QStringLiteral("text.status-instrument:"))) << app.out.toStdString();
    const QString atStart = mappedFiles(app.process.processId());
    ASSERT_FALSE(atStart.isEmpty());
    for (const char* library : {"libavcodec.so", "libavformat.so", "libfluidsynth.so", "libsndfile.so", "libpulse.so",
                                "librtaudio.so", "liblidophone-audio.so"})
        EXPECT_FALSE(atStart.contains(QLatin1String(library))) << library << " is loaded at start";

    // Audio and the lid bridge's client have started, and the client has
    // met a bridge: a plain ws: socket brings no TLS library and no Qt
    // Network.
#ifdef LIDO_BRIDGE_EXECUTABLE
    ASSERT_TRUE(app.waitFor(QStringLiteral("Sensor bridge connected"))) << app.out.toStdString();
    bridge.write("60\n");
    bridge.waitForBytesWritten(1000);
    ASSERT_TRUE(app.waitFor(QStringLiteral("Lid: 60.0"))) << app.out.toStdString();
#endif
    ASSERT_TRUE(app.waitFor(QStringLiteral("text.expression-label:")));
    const QString afterStart = mappedFiles(app.process.processId());
    for (const char* library : {"libcrypto.so", "libssl.so", "libQt6WebSockets.so", "libQt6Network.so", "libgssapi_krb5.so",
                                "libproxy.so"})
        EXPECT_FALSE(afterStart.contains(QLatin1String(library))) << library << " is loaded after START";

    // An export (WebM/Opus by default) brings FFmpeg, and only it.
    ASSERT_TRUE(app.waitFor(QStringLiteral("text.transport-status:")));
    const QString afterExport = mappedFiles(app.process.processId());
    EXPECT_TRUE(afterExport.contains(QLatin1String("libavcodec.so")));
    // Audio has started by now, on the null output as asked: no sound card
    // was looked for, so the outputs' module is still not needed.
    EXPECT_FALSE(afterExport.contains(QLatin1String("liblidophone-audio.so")));
    EXPECT_FALSE(afterExport.contains(QLatin1String("libfluidsynth.so")));
    EXPECT_TRUE(app.out.contains(QStringLiteral("text.transport-status: EXPORTED"))) << app.out.toStdString();

    // A sampled voice brings FluidSynth, where the SoundFont it needs is installed.
    ASSERT_TRUE(app.waitFor(QStringLiteral("text.header-status:")));
    const QString afterVariant = mappedFiles(app.process.processId());
    if (app.out.contains(QStringLiteral("text.header-status: SAMPLED"))) {
        EXPECT_TRUE(afterVariant.contains(QLatin1String("libfluidsynth.so")));
    }
    app.process.waitForFinished(30000);
#ifdef LIDO_BRIDGE_EXECUTABLE
    bridge.kill();
    bridge.waitForFinished(2000);
#endif
}

}  // namespace
