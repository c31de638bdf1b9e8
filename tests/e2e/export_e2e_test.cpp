// Exports from the real executable on the null audio device, checked with
// the standard ffprobe/ffmpeg tools: a pressed EXPORT, and a run killed in
// the middle of an export whose file the next start recovers.
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "LidophoneProcess.h"

namespace {

// Seconds of decodable audio, by decoding the whole file; -1 if it fails.
double playableSeconds(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) return -1;
    QProcess probe;
    probe.start("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "48000", "-"});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) return -1;
    return double(probe.readAllStandardOutput().size()) / 2 / 48000;
}

QStringList filesIn(const QTemporaryDir& dir) { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

TEST(LidophoneExport, ExportButtonSavesAPlayableFile) {
    QTemporaryDir downloads;
    const LidophoneRun run = runLidophone(QStringLiteral("export"), {
        QStringLiteral("click start-btn"),
        QStringLiteral("wait 300"),
        QStringLiteral("click tutorial-skip"),
        QStringLiteral("click export-btn"),
        QStringLiteral("expect-text transport-status EXPORTING..."),
        QStringLiteral("wait 2000"),
        QStringLiteral("click export-btn"),
        QStringLiteral("wait 1000"),
        QStringLiteral("print-text transport-status"),
        QStringLiteral("quit"),
    }, 60000, {{"LIDOPHONE_DOWNLOAD_DIR", downloads.path()}});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList files = filesIn(downloads);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(files.first().startsWith("lidophone-export-") && files.first().endsWith(".webm"));
    EXPECT_TRUE(run.outLines().contains("text.transport-status: EXPORTED " + files.first())) << run.out.toStdString();
    EXPECT_NEAR(playableSeconds(downloads.filePath(files.first())), 2.0, 0.3);
}

TEST(LidophoneExport, KilledMidExportLeavesAPlayableFileThatTheNextStartRenames) {
    QTemporaryDir downloads;
    // The run is killed (SIGKILL) 8 s in, in the middle of its export (how far
    // the export got depends on how long the start took).
    const LidophoneRun killed = runLidophone(QStringLiteral("export-killed"), {
        QStringLiteral("click start-btn"),
        QStringLiteral("wait 300"),
        QStringLiteral("click tutorial-skip"),
        QStringLiteral("click export-btn"),
        QStringLiteral("wait 60000"),
    }, 8000, {{"LIDOPHONE_DOWNLOAD_DIR", downloads.path()}});
    ASSERT_FALSE(killed.finished);
    QStringList files = filesIn(downloads);
    ASSERT_EQ(files.size(), 1);
    ASSERT_TRUE(files.first().endsWith(".webm.part")) << files.first().toStdString();
    const double seconds = playableSeconds(downloads.filePath(files.first()));
    EXPECT_GT(seconds, 0.9);  // at least the first whole second, flushed

    const LidophoneRun next = runLidophone(QStringLiteral("export-recovered"), {
        QStringLiteral("wait 200"),
        QStringLiteral("quit"),
    }, 60000, {{"LIDOPHONE_DOWNLOAD_DIR", downloads.path()}});
    ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
    files = filesIn(downloads);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith("lidophone-export-") && files.first().endsWith(".webm"));
    EXPECT_TRUE(next.err.contains("Recovered an interrupted export: " + downloads.filePath(files.first())))
        << next.err.toStdString();
    EXPECT_NEAR(playableSeconds(downloads.filePath(files.first())), seconds, 0.05);
}

}  // namespace
