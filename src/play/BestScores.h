#pragma once

#include <QString>

#include <map>
#include <optional>

namespace lido::play {

// A run worth keeping: its score, accuracy in percent, letter and the day it
// was played ("2025-06-01").
struct BestScore {
    long score = 0;
    long accuracy = 0;
    QString grade;
    QString date;
};

// The best run of each song, per way of playing it (input mode, practice
// mode and tempo), kept between sessions in a small JSON file:
//
//   {"version": 1, "songs": {"song:fur-elise": {"keyboard/play/100":
//       {"score": 4200, "accuracy": 98, "grade": "S", "date": "2025-06-01"}}}}
//
// Written whole to a temporary file beside it and renamed over it, so a
// crash leaves the old file or the new one, never half of one. A file that
// cannot be read as this (not JSON, the wrong shape, too large, not a plain
// file) or that a newer version wrote is moved aside under a new name, with
// a console line, and the application goes on with no best scores; when it
// cannot even be moved, it is left alone and nothing is written over it.
// Entries that do not hold up (a negative score, an unknown letter) are left
// out. Nothing here ever stops the application: a folder that cannot be
// written keeps the bests of this session in memory.
class BestScores {
public:
    static constexpr int kVersion = 1;
    static constexpr qint64 kLargestFile = 1 << 20;
    static constexpr int kMostSongs = 10000;
    static constexpr int kMostWaysPerSong = 256;
    static constexpr int kLongestKey = 256;

    // No file: bests live for the session only.
    BestScores() = default;
    // Reads the file at `path` now (missing: none yet).
    explicit BestScores(const QString& path);

    // Keys: a built-in song by its id, a file by the SHA-256 of its bytes.
    static QString catalogueKey(const QString& songId) { return QStringLiteral("song:") + songId; }
    static QString fileKey(const QString& sha256Hex) { return QStringLiteral("file:") + sha256Hex; }
    static QString wayKey(const QString& inputMode, const QString& practiceMode, int tempo);

    std::optional<BestScore> best(const QString& songKey, const QString& wayKey) const;
    // A finished run: kept (and the file written) when it beats the best so
    // far, a higher score or the same score at a higher accuracy. Returns
    // whether it did.
    bool offer(const QString& songKey, const QString& wayKey, const BestScore& run);

    const QString& path() const { return path_; }
    // Whether the last write reached the disk (true before any).
    bool saved() const { return saved_; }

private:
    void read();
    void setAside(const QString& why, const QString& tag);
    bool save();

    QString path_;
    bool writable_ = true;  // false when a file we could not read stays where it is
    bool saved_ = true;
    std::map<QString, std::map<QString, BestScore>> songs_;
};

}  // namespace lido::play
