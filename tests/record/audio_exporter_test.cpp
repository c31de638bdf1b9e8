// Exports of a gated tone on an offline context in lock-step with a virtual
// clock, decoded back with libavformat/libavcodec as a player would.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

#include "DecodedAudio.h"
#include "audio/LockStep.h"
#include "record/AudioExporter.h"
#include "record/ExportFiles.h"
#include "time/VirtualScheduler.h"
#include "webaudio/WebAudio.h"

namespace {

using lido::AudioExporter;
using lido::ExportFormat;
using lido::test::decodeAudioFile;
using lido::test::toneLevel;

// 2026-03-05T14:07:09.123Z
constexpr double kFixedClockMs = 1772719629123.0;

// A disk with room for only so many bytes.
class SmallDisk final : public lido::FileSink {
public:
    static std::unique_ptr<lido::FileSink> create(const std::string& path, int& error, int64_t room) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        ::flock(fd, LOCK_EX | LOCK_NB);
        return std::unique_ptr<lido::FileSink>(new SmallDisk(fd, room));
    }

private:
    SmallDisk(int fd, int64_t room) : FileSink(fd), room_(room) {}
    bool writeAt(const void* data, size_t bytes, int64_t position) override {
        if (position + static_cast<int64_t>(bytes) > room_) {
            errno = ENOSPC;
            return false;
        }
        return FileSink::writeAt(data, bytes, position);
    }
    int64_t room_;
};

struct Rig {
    explicit Rig(float rate = 48000, double seconds = 12)
        : ctx(wa::OfflineAudioContext::create(2, static_cast<size_t>(seconds * rate), rate)) {
        osc = ctx->createOscillator();
        out = ctx->createGain();
        osc->connect(*out);
        out->connect(ctx->destination());
        out->gain().setValueAtTime(0, 0);
        osc->start(0);
        step.emplace(clock, *ctx);
        exporter.setFolder(dir.path());
    }
    ~Rig() { step.reset(); }

    double now() const { return ctx->currentTime(); }
    // A tone of that pitch and level from `at` seconds on the audio clock.
    void tone(double hz, double level, double at) {
        osc->frequency().setValueAtTime(static_cast<float>(hz), at);
        out->gain().setValueAtTime(static_cast<float>(level), at);
    }
    void play(double ms) {
        for (double t = 0; t < ms; t += 250) {
            step->advance(std::min(250.0, ms - t));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the writer keeps up
        }
    }
    void start() { exporter.startCapture(*ctx, *out); }
    AudioExporter::Result stop() {
        std::optional<AudioExporter::Result> got;
        exporter.stopAndDownload([&](const AudioExporter::Result& r) { got = r; });
        for (int i = 0; i < 1000 && !got; ++i) {
            clock.advance(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        EXPECT_TRUE(got.has_value());
        return got.value_or(AudioExporter::Result{});
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    std::unique_ptr<wa::OfflineAudioContext> ctx;
    std::shared_ptr<wa::OscillatorNode> osc;
    std::shared_ptr<wa::GainNode> out;
    lido::VirtualScheduler clock;
    std::optional<lido::LockStep> step;
    AudioExporter exporter{clock};
};

// First frame whose level passes `threshold`, in seconds.
double onset(const lido::test::DecodedAudio& a, float threshold = 0.1f) {
    for (size_t i = 0; i < a.frames(); ++i)
        if (std::abs(a.left(i)) > threshold) return double(i) / a.rate;
    return -1;
}

TEST(AudioExporter, FileNameIsTheUtcTimeOfTheStop) {
    EXPECT_EQ(lido::exportBaseName(kFixedClockMs), "lidophone-export-2026-03-05T14-07-09");
    EXPECT_EQ(lido::exportBaseName(kFixedClockMs + 877), "lidophone-export-2026-03-05T14-07-10");

    Rig r;
    r.start();
    EXPECT_TRUE(r.exporter.isRecording());
    r.play(400);
    r.clock.setWallClockMs(kFixedClockMs);
    const auto result = r.stop();
    EXPECT_FALSE(r.exporter.isRecording());
    EXPECT_EQ(QFileInfo(result.path).fileName(), "lidophone-export-2026-03-05T14-07-09.webm");
    EXPECT_EQ(r.files(), QStringList{"lidophone-export-2026-03-05T14-07-09.webm"});
}

TEST(AudioExporter, WebmOpusHoldsTheToneAtItsTimeAndPitch) {
    for (float rate : {48000.f, 44100.f}) {
        Rig r(rate);
        r.start();
        r.tone(440, 0.5, r.now() + 0.5);
        r.tone(440, 0, r.now() + 1.0);
        r.play(1500);
        const auto result = r.stop();
        EXPECT_TRUE(result.failure.isEmpty());
        EXPECT_EQ(result.droppedQuanta, 0u);
        const auto a = decodeAudioFile(result.path.toStdString());
        ASSERT_TRUE(a.ok) << rate;
        EXPECT_EQ(a.codec, "opus");
        EXPECT_EQ(a.rate, 48000);
        EXPECT_NEAR(a.seconds(), 1.5, 0.03) << rate;
        EXPECT_NEAR(onset(a), 0.5, 0.01) << rate;
        EXPECT_NEAR(toneLevel(a, 440, 0.6, 0.9), 0.5, 0.05) << rate;
        EXPECT_LT(toneLevel(a, 466, 0.6, 0.9), 0.05) << rate;  // a semitone off: nothing
        EXPECT_LT(toneLevel(a, 440, 1.1, 1.4), 0.01) << rate;
    }
}

TEST(AudioExporter, TwoExportsInARowAreSeparateFiles) {
    Rig r;
    r.tone(440, 0.5, 0);
    r.start();
    r.play(1000);
    const auto first = r.stop();
    r.tone(660, 0.5, r.now());
    r.play(500);
    r.start();
    r.play(800);
    const auto second = r.stop();
    EXPECT_NE(first.path, second.path);
    EXPECT_EQ(r.files().size(), 2);
    const auto a = decodeAudioFile(second.path.toStdString());
    ASSERT_TRUE(a.ok);
    EXPECT_NEAR(a.seconds(), 0.8, 0.03);
    EXPECT_GT(toneLevel(a, 660, 0.05, 0.75), 0.4);
    EXPECT_LT(toneLevel(a, 440, 0.05, 0.75), 0.01);

    // Stopping with no export running completes at once and makes nothing.
    bool done = false;
    r.exporter.stopAndDownload([&](const AudioExporter::Result& x) { done = x.path.isEmpty(); });
    EXPECT_TRUE(done);
    EXPECT_EQ(r.files().size(), 2);
}

TEST(AudioExporter, LosslessFormatsHoldTheCapturedSamples) {
    for (ExportFormat format : {ExportFormat::Flac, ExportFormat::Wav}) {
        Rig r(44100);
        r.exporter.setFormat(format);
        r.tone(523.25, 0.7, 0);
        r.play(100);
        const size_t startFrame = static_cast<size_t>(r.ctx->currentFrame());
        r.start();
        r.play(700);
        const auto result = r.stop();
        EXPECT_TRUE(result.path.endsWith(format == ExportFormat::Flac ? ".flac" : ".wav")) << result.path.toStdString();
        const auto a = decodeAudioFile(result.path.toStdString());
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.rate, 44100);
        ASSERT_GT(a.frames(), 20000u);
        // The capture starts with the quantum after the press.
        const float* rendered = r.ctx->renderedBuffer()->getChannelData(0);
        double worst = 0;
        for (size_t i = 0; i < a.frames() - 200; ++i)
            worst = std::max(worst, std::abs(double(a.left(i)) - rendered[startFrame + i]));
        EXPECT_LT(worst, 1.0 / (1 << 22)) << (format == ExportFormat::Flac ? "flac" : "wav");
    }
}

TEST(AudioExporter, FolderThatCannotBeWrittenFailsCleanly) {
    Rig r;
    r.exporter.setFolder(r.dir.filePath("no-such-folder"));
    std::optional<AudioExporter::Result> failed;
    r.exporter.onFailure = [&](const AudioExporter::Result& x) { failed = x; };
    r.start();
    r.play(300);
    for (int i = 0; i < 200 && !failed; ++i) r.play(20);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->failure, "FOLDER NOT WRITABLE");
    EXPECT_TRUE(failed->path.isEmpty());
    EXPECT_FALSE(r.exporter.isRecording());
    EXPECT_TRUE(r.files().isEmpty());
}

TEST(AudioExporter, FullDiskKeepsAPlayablePartialFile) {
    Rig r(48000, 20);
    r.exporter.openFile = [](const std::string& path, int& error) { return SmallDisk::create(path, error, 60000); };
    std::optional<AudioExporter::Result> failed;
    r.exporter.onFailure = [&](const AudioExporter::Result& x) { failed = x; };
    r.tone(440, 0.5, 0);
    r.start();
    for (int i = 0; i < 60 && !failed; ++i) r.play(250);
    // The writer has its own thread: on a loaded machine it can still be short
    // of the full disk when the render has run out.
    for (int i = 0; i < 2000 && !failed; ++i) {
        r.step->advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->failure, "DISK FULL");
    EXPECT_FALSE(r.exporter.isRecording());
    ASSERT_FALSE(failed->path.isEmpty());
    EXPECT_TRUE(QFileInfo(failed->path).fileName().startsWith("lidophone-export-"));
    EXPECT_LE(QFileInfo(failed->path).size(), 60000);
    const auto a = decodeAudioFile(failed->path.toStdString());
    ASSERT_TRUE(a.ok);
    EXPECT_GT(a.seconds(), 1.0);
    EXPECT_GT(toneLevel(a, 440, 0.2, 0.9), 0.4);
    // A new export after the failure works again on a disk with room.
    r.exporter.openFile = lido::FileSink::create;
    r.start();
    r.play(300);
    EXPECT_TRUE(r.stop().failure.isEmpty());
}

// A disk full from the first byte, or from inside the file's header: the
// export fails, says so, and leaves no file without audio behind (a second
// attempt after a full disk used to leave a 0-byte file).
TEST(AudioExporter, AFullDiskLeavesNoFileWithoutAudio) {
    for (ExportFormat format : {ExportFormat::WebmOpus, ExportFormat::Flac, ExportFormat::Wav}) {
        for (int64_t room : {0, 30}) {
            SCOPED_TRACE(testing::Message() << lido::exportFormatId(format) << ", room for " << room << " bytes");
            Rig r;
            r.exporter.setFormat(format);
            r.exporter.openFile = [room](const std::string& path, int& error) {
                return SmallDisk::create(path, error, room);
            };
            std::optional<AudioExporter::Result> failed;
            r.exporter.onFailure = [&](const AudioExporter::Result& x) { failed = x; };
            r.tone(440, 0.5, 0);
            r.start();
            for (int i = 0; i < 200 && !failed; ++i) r.play(20);
            ASSERT_TRUE(failed.has_value());
            EXPECT_EQ(failed->failure, "DISK FULL");
            EXPECT_TRUE(failed->nothingSaved);
            EXPECT_TRUE(failed->path.isEmpty());
            EXPECT_TRUE(r.files().isEmpty()) << r.files().join(' ').toStdString();
        }
    }
}

// EXPORT pressed twice in quick succession: the file plays, or there is no
// file and the result says so; never a file no player can open.
TEST(AudioExporter, AnExportStoppedAtOnceIsAPlayableFileOrNone) {
    for (ExportFormat format : {ExportFormat::WebmOpus, ExportFormat::Flac, ExportFormat::Wav}) {
        for (double ms : {0.0, 3.0, 30.0}) {
            SCOPED_TRACE(testing::Message() << lido::exportFormatId(format) << " after " << ms << " ms");
            Rig r;
            r.exporter.setFormat(format);
            r.tone(440, 0.5, 0);
            r.start();
            if (ms > 0) r.play(ms);
            const auto result = r.stop();
            EXPECT_TRUE(result.failure.isEmpty());
            if (result.nothingSaved) {
                EXPECT_TRUE(result.path.isEmpty());
                EXPECT_TRUE(r.files().isEmpty()) << r.files().join(' ').toStdString();
                EXPECT_EQ(ms, 0.0) << "a recording with sound in it was dropped";
                continue;
            }
            EXPECT_EQ(r.files(), QStringList{QFileInfo(result.path).fileName()});
            const auto a = decodeAudioFile(result.path.toStdString());
            ASSERT_TRUE(a.ok) << result.path.toStdString();
            EXPECT_NEAR(a.seconds(), ms / 1000, 0.025);
        }
    }
}

// Links planted at the export's names: a dangling one at the first name, one
// to a file of someone else's at the second. Neither is written through or
// replaced; the export takes the third name, as a file of its own.
TEST(AudioExporter, AnExportNeverWritesThroughALink) {
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim.txt");
    const QString nowhere = elsewhere.filePath("created-through-a-link.webm");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    Rig r;
    const QString first = r.dir.filePath("lidophone-export-2026-03-05T14-07-09.webm");
    const QString second = r.dir.filePath("lidophone-export-2026-03-05T14-07-09-2.webm");
    ASSERT_EQ(::symlink(nowhere.toUtf8().constData(), first.toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(victim.toUtf8().constData(), second.toUtf8().constData()), 0);

    r.tone(440, 0.5, 0);
    r.start();
    r.play(500);
    r.clock.setWallClockMs(kFixedClockMs);
    const auto result = r.stop();
    EXPECT_TRUE(result.failure.isEmpty());
    EXPECT_EQ(QFileInfo(result.path).fileName(), "lidophone-export-2026-03-05T14-07-09-3.webm");
    EXPECT_FALSE(QFileInfo(result.path).isSymLink());
    EXPECT_TRUE(decodeAudioFile(result.path.toStdString()).ok);
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "precious");
    EXPECT_EQ(QFileInfo(first).symLinkTarget(), nowhere);
    EXPECT_EQ(QFileInfo(second).symLinkTarget(), victim);
}

// Two windows (two exporters) pressing EXPORT in the same millisecond into
// one folder: both recordings are kept.
TEST(AudioExporter, TwoExportersStartingTogetherKeepBothRecordings) {
    Rig a, b;
    b.exporter.setFolder(a.dir.path());
    a.clock.setWallClockMs(kFixedClockMs);
    b.clock.setWallClockMs(kFixedClockMs);
    a.tone(440, 0.5, 0);
    b.tone(660, 0.5, 0);
    a.start();
    b.start();
    a.play(600);
    b.play(600);
    const auto first = a.stop();
    const auto second = b.stop();
    EXPECT_TRUE(first.failure.isEmpty()) << first.failure.toStdString();
    EXPECT_TRUE(second.failure.isEmpty()) << second.failure.toStdString();
    EXPECT_NE(first.path, second.path);
    EXPECT_EQ(a.files().size(), 2) << a.files().join(' ').toStdString();
    const auto x = decodeAudioFile(first.path.toStdString());
    const auto y = decodeAudioFile(second.path.toStdString());
    ASSERT_TRUE(x.ok && y.ok);
    EXPECT_GT(toneLevel(x, 440, 0.1, 0.5), 0.4);
    EXPECT_GT(toneLevel(y, 660, 0.1, 0.5), 0.4);
}

TEST(AudioExporter, KilledExportLeavesAPlayableFileThatTheNextStartRecovers) {
    QTemporaryDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The exporting process: real-time pacing, until it is killed.
        Rig r(48000, 30);
        r.exporter.setFolder(dir.path());
        r.tone(440, 0.5, 0);
        r.start();
        for (int i = 0; i < 3000; ++i) {
            r.step->advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        _exit(0);
    }
    // Kill it 2.6 s after its file appeared.
    QString part;
    for (int i = 0; i < 500 && part.isEmpty(); ++i) {
        const QStringList names = QDir(dir.path()).entryList({"*.part"}, QDir::Files);
        if (!names.isEmpty()) part = names.first();
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(part.isEmpty());
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto partial = decodeAudioFile(dir.filePath(part).toStdString());
    ASSERT_TRUE(partial.ok);
    EXPECT_GE(partial.seconds(), 0.95);  // at least the first second, flushed (more on an idle machine)
    EXPECT_GT(toneLevel(partial, 440, 0.2, 1.8), 0.4);

    const QStringList recovered = lido::recoverLeftoverExports(dir.path());
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_TRUE(QFileInfo(recovered.first()).fileName().startsWith("lidophone-export-"));
    EXPECT_TRUE(recovered.first().endsWith(".webm"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(decodeAudioFile(recovered.first().toStdString()).ok);
}

// What start-up recovery renames: regular files that begin as recordings
// do. Links (to a recording or not), folders, pipes, empty files and files
// of something else under a leftover's name stay as they are, each with a
// console line; a dangling link at the recovered file's name keeps it.
TEST(AudioExporter, RecoveryRenamesOnlyRecordingsAndFollowsNoLink) {
    QTemporaryDir dir, elsewhere;
    const QByteArray webmHead("\x1a\x45\xdf\xa3 webm", 9);
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const QString outsideWav = elsewhere.filePath("someone-elses.wav");
    write(outsideWav, QByteArray("RIFF\0\0\0\0WAVEfmt ", 16));
    write(dir.filePath("lidophone-recording-a.webm.part"), webmHead);
    write(dir.filePath("lidophone-recording-b.webm.part"), "hello");
    write(dir.filePath("lidophone-recording-f.flac.part"), "");
    ASSERT_EQ(::symlink(outsideWav.toUtf8().constData(), dir.filePath("lidophone-recording-c.wav.part").toUtf8().constData()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("lidophone-recording-d.flac.part"));
    ASSERT_EQ(::mkfifo(dir.filePath("lidophone-recording-e.webm.part").toUtf8().constData(), 0600), 0);
    // The recording's own time, and a dangling link already at that name.
    const struct utimbuf at{1772719629, 1772719629};  // 2026-03-05T14:07:09Z
    ASSERT_EQ(::utime(dir.filePath("lidophone-recording-a.webm.part").toUtf8().constData(), &at), 0);
    const QString taken = dir.filePath("lidophone-export-2026-03-05T14-07-09.webm");
    ASSERT_EQ(::symlink(elsewhere.filePath("nothing-here").toUtf8().constData(), taken.toUtf8().constData()), 0);

    testing::internal::CaptureStderr();
    const QStringList recovered = lido::recoverLeftoverExports(dir.path());
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(recovered, QStringList{dir.filePath("lidophone-export-2026-03-05T14-07-09-2.webm")});
    EXPECT_TRUE(QFileInfo(taken).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("nothing-here")));
    for (const char* name : {"lidophone-recording-b.webm.part", "lidophone-recording-c.wav.part",
                             "lidophone-recording-d.flac.part", "lidophone-recording-e.webm.part",
                             "lidophone-recording-f.flac.part"}) {
        EXPECT_TRUE(QFileInfo(dir.filePath(name)).exists() || QFileInfo(dir.filePath(name)).isSymLink()) << name;
        EXPECT_NE(console.find(std::string("Left alone: ") + dir.filePath(name).toStdString()), std::string::npos)
            << name << "\n" << console;
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("lidophone-recording-c.wav.part")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outsideWav));
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{"someone-elses.wav"});
}

// A folder full of leftovers of one second is read once: 3000 of them are
// renamed, each to a name of its own, well inside the start-up's budget.
TEST(AudioExporter, ThreeThousandLeftoversAreRecoveredQuickly) {
    QTemporaryDir dir;
    const QByteArray webmHead("\x1a\x45\xdf\xa3 webm", 9);
    const struct utimbuf at{1772719629, 1772719629};
    for (int i = 0; i < 3000; ++i) {
        const QString path = dir.filePath(QString("lidophone-recording-2026-03-05T14-07-09-%1.webm.part").arg(i, 4, 10, QChar('0')));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(webmHead);
        f.close();
        ::utime(path.toUtf8().constData(), &at);
    }
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The time this thread spent (in the program and in the kernel for it):
    // what the start-up pays, whatever else runs on the machine meanwhile.
    auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const auto started = std::chrono::steady_clock::now();
    const double cpuStarted = cpuMs();
    const QStringList recovered = lido::recoverLeftoverExports(dir.path());
    const double ms = cpuMs() - cpuStarted;
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    qInstallMessageHandler(previous);
    EXPECT_EQ(recovered.size(), 3000);
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 3000);
    EXPECT_TRUE(files.filter(".part").isEmpty());
    EXPECT_TRUE(files.contains("lidophone-export-2026-03-05T14-07-09.webm"));
    EXPECT_TRUE(files.contains("lidophone-export-2026-03-05T14-07-09-3000.webm"));
    std::cout << "recovering 3000 leftovers took " << ms << " ms of this thread's time, " << wallMs << " ms in all\n";
    EXPECT_LT(ms, 200);
}

TEST(AudioExporter, RecoveryLeavesARunningExportAlone) {
    Rig r;
    r.start();
    r.play(300);
    // The writer opens its file once the encoders have loaded (on first use,
    // off this thread): a busy machine may take a while.
    for (int i = 0; i < 500 && r.files().isEmpty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(lido::recoverLeftoverExports(r.dir.path()).isEmpty());
    EXPECT_EQ(r.files().size(), 1);
    EXPECT_TRUE(r.files().first().endsWith(".part"));
    r.stop();
}

}  // namespace
