// Best scores kept between sessions: the file missing, corrupt, hostile, from
// a newer version, and in a folder that cannot be written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <unistd.h>

#include "play/BestScores.h"

namespace {

using lido::play::BestScore;
using lido::play::BestScores;

// Keys come from BestScores itself, so these tests do not depend on the key format.
const QString kSong = BestScores::catalogueKey("fur-elise");
const QString kWay = BestScores::wayKey("keyboard", "play", 100);

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // ASSERT in a void helper returns only from this helper; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files beside `path` that hold a copy set aside, by the tag in their name.
QStringList setAside(const QString& path, const QString& tag) {
    const QFileInfo info(path);
    // Only the prefix is matched; whatever follows "-" in the name is not checked.
    return QDir(info.absolutePath()).entryList({info.fileName() + "." + tag + "-*"}, QDir::Files | QDir::System);
}

TEST(BestScores, AMissingFileStartsEmptyAndABetterRunIsKeptAcrossSessions) {
    QTemporaryDir dir;
    // The "data" folder is missing, so saving must create it.
    const QString path = dir.filePath("data/best-scores.json");  // the folder does not exist yet
    {
        BestScores scores(path);
        EXPECT_FALSE(scores.best(kSong, kWay));
        EXPECT_TRUE(scores.offer(kSong, kWay, {4200, 96, "S", "2025-06-01"}));
        // Compared on score first: 4100 loses to 4200 even with higher accuracy.
        EXPECT_FALSE(scores.offer(kSong, kWay, {4100, 99, "S", "2025-06-02"})) << "a lower score";
        EXPECT_FALSE(scores.offer(kSong, kWay, {4200, 96, "S", "2025-06-02"})) << "no better";
        // With an equal score, 97 beats 96 on accuracy; equal on both, as above, is refused.
        EXPECT_TRUE(scores.offer(kSong, kWay, {4200, 97, "S", "2025-06-03"})) << "the same score, more accurate";
        EXPECT_TRUE(scores.offer(kSong, BestScores::wayKey("keyboard", "wait", 60), {900, 80, "B", "2025-06-03"}));
        EXPECT_TRUE(scores.saved());
    }
    // The next session finds them, each way of playing on its own.
    BestScores again(path);
    // The first instance was destroyed at the end of the block, so this reads only what was saved
    // to disk.
    const auto best = again.best(kSong, kWay);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->score, 4200);
    EXPECT_EQ(best->accuracy, 97);
    EXPECT_EQ(best->grade, "S");
    EXPECT_EQ(best->date, "2025-06-03");
    EXPECT_EQ(again.best(kSong, BestScores::wayKey("keyboard", "wait", 60))->score, 900);
    EXPECT_FALSE(again.best(kSong, BestScores::wayKey("lid", "play", 100)));
    // A file key for the same way of playing finds nothing, so file and catalogue keys are kept
    // apart.
    EXPECT_FALSE(again.best(BestScores::fileKey("00ff"), kWay));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.filePath("data")).entryList(QDir::Files), QStringList{"best-scores.json"});
}

TEST(BestScores, AnUnreadableFileIsSetAsideAndANewOneStarts) {
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* tag;
    } cases[] = {
        {"not JSON", "{\"version\": 1, \"songs\": {", "unreadable"},
        {"not an object", "[1, 2, 3]", "unreadable"},
        {"no version", "{\"songs\": {}}", "unreadable"},
        {"a version as text", "{\"version\": \"1\", \"songs\": {}}", "unreadable"},
        {"songs as a list", "{\"version\": 1, \"songs\": []}", "unreadable"},
        {"binary junk", QByteArray("\x00\xff\xfe\x01garbage", 12), "unreadable"},
        {"larger than a megabyte", "{\"version\": 1, \"songs\": {}, \"pad\": \"" + QByteArray(1 << 20, 'x') + "\"}",
         "unreadable"},
        {"from a newer version", "{\"version\": 2, \"songs\": {\"song:fur-elise\": {}}, \"more\": true}", "newer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder, so set-aside copies from earlier cases are not counted.
        QTemporaryDir dir;
        const QString path = dir.filePath("best-scores.json");
        write(path, c.bytes);
        BestScores scores(path);
        EXPECT_FALSE(scores.best(kSong, kWay));
        const QStringList aside = setAside(path, c.tag);
        ASSERT_EQ(aside.size(), 1) << "set aside under ." << c.tag;
        // The set-aside copy must be byte for byte what was written.
        EXPECT_EQ(contents(dir.filePath(aside[0])), c.bytes) << "kept as it was";
        // A new file takes its place at the next best.
        EXPECT_TRUE(scores.offer(kSong, kWay, {100, 50, "C", "2025-06-01"}));
        // A new instance reads the file from disk, which proves the new file was written.
        EXPECT_EQ(BestScores(path).best(kSong, kWay)->score, 100);
    }
}

TEST(BestScores, AFolderInThePlaceOfTheFileIsSetAsideToo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("best-scores.json");
    // A folder sits where the file should be.
    ASSERT_TRUE(QDir().mkpath(path));
    BestScores scores(path);
    // Counted with QDir::Dirs because the set-aside item is itself a folder.
    EXPECT_EQ(QDir(dir.path()).entryList({"best-scores.json.unreadable-*"}, QDir::Dirs).size(), 1);
    EXPECT_TRUE(scores.offer(kSong, kWay, {100, 50, "C", "2025-06-01"}));
    EXPECT_TRUE(QFileInfo(path).isFile());
}

TEST(BestScores, EntriesThatDoNotHoldUpAreLeftOut) {
    QTemporaryDir dir;
    const QString path = dir.filePath("best-scores.json");
    // Only "keyboard/play/100" is valid. The others have a negative score, a score of 1e300,
    // accuracy 150, grade Z, a non-date, a score as text, or are an array; the song value 7 is not
    // an object.
    write(path, R"({"version": 1, "songs": {
        "song:fur-elise": {
            "keyboard/play/100": {"score": 4200, "accuracy": 98, "grade": "S", "date": "2025-06-01"},
            "keyboard/play/50": {"score": -5, "accuracy": 98, "grade": "S", "date": "2025-06-01"},
            "keyboard/play/60": {"score": 1e300, "accuracy": 98, "grade": "S", "date": "2025-06-01"},
            "keyboard/play/70": {"score": 10, "accuracy": 150, "grade": "S", "date": "2025-06-01"},
            "keyboard/play/80": {"score": 10, "accuracy": 10, "grade": "Z", "date": "2025-06-01"},
            "keyboard/play/90": {"score": 10, "accuracy": 10, "grade": "D", "date": "yesterday"},
            "keyboard/play/95": {"score": "10", "accuracy": 10, "grade": "D", "date": "2025-06-01"},
            "keyboard/play/25": [1, 2]
        },
        "song:ode-to-joy": 7
    }})");
    BestScores scores(path);
    EXPECT_EQ(scores.best(kSong, kWay)->score, 4200);
    for (const int tempo : {25, 50, 60, 70, 80, 90, 95})
        EXPECT_FALSE(scores.best(kSong, BestScores::wayKey("keyboard", "play", tempo))) << tempo;
    // Dropping bad entries does not set the whole file aside.
    EXPECT_TRUE(setAside(path, "unreadable").isEmpty()) << "the good entries keep the file";
}

TEST(BestScores, AFolderThatCannotBeWrittenKeepsTheBestsForTheSession) {
    QTemporaryDir dir;
    // A path under a plain file: no folder can be made there, even by root.
    write(dir.filePath("blocker"), "x");
    // Creating "blocker" as a folder fails because a file already has that name.
    BestScores blocked(dir.filePath("blocker/best-scores.json"));
    EXPECT_TRUE(blocked.offer(kSong, kWay, {300, 60, "C", "2025-06-01"}));
    // offer() still reports a better run even though nothing could be written.
    EXPECT_FALSE(blocked.saved());
    EXPECT_EQ(blocked.best(kSong, kWay)->score, 300) << "kept in memory";
    EXPECT_TRUE(blocked.offer(kSong, kWay, {400, 60, "C", "2025-06-01"}));

    // Root is not stopped by permission bits, so this case runs only for other users.
    if (geteuid() != 0) {
        // A read-only folder, for a user who is not root.
        const QString folder = dir.filePath("read-only");
        QDir().mkpath(folder);
        // Removes write permission for the owner.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        BestScores readOnly(folder + "/best-scores.json");
        EXPECT_TRUE(readOnly.offer(kSong, kWay, {300, 60, "C", "2025-06-01"}));
        EXPECT_FALSE(readOnly.saved());
        // Restores write permission so that QTemporaryDir can delete the folder.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

}  // namespace
