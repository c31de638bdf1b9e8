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
#include <sys/file.h>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

TEST(AudioExporter, RecoveryLeavesARunningExportAlone) {
    Rig r;
    r.start();
    r.play(300);
    EXPECT_TRUE(lido::recoverLeftoverExports(r.dir.path()).isEmpty());
    EXPECT_EQ(r.files().size(), 1);
    EXPECT_TRUE(r.files().first().endsWith(".part"));
    r.stop();
}

}  // namespace
