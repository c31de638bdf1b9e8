/*
 * Loads, checks and stores best runs as a two-level map, keyed by song and then by way, mirrored
 * in a JSON file. The constructor reads the file once. read either rejects the whole file, moving
 * it aside through setAside, or drops single entries that fail entryOf. offer keeps a run only
 * when it beats the stored one, then rewrites the whole file through save, which uses QSaveFile.
 * writable_ turns false when an unreadable file stays in place, and from then on save writes
 * nothing. saved_ records whether the last write succeeded, so that failures are logged once per
 * run of them.
 */
#include "play/BestScores.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace lido::play {

namespace {

// A stored score above this does not hold up, and its entry is dropped.
constexpr double kHighestScore = 1e12;

// Only these exact uppercase letters pass: "s" or "E" fail.
bool isGrade(const QString& grade) {
    return grade == QLatin1String("S") || grade == QLatin1String("A") || grade == QLatin1String("B") ||
           grade == QLatin1String("C") || grade == QLatin1String("D");
}

// One stored run, if it holds up.
std::optional<BestScore> entryOf(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue score = o.value(QLatin1String("score"));
    const QJsonValue accuracy = o.value(QLatin1String("accuracy"));
    const QString grade = o.value(QLatin1String("grade")).toString();
    const QString date = o.value(QLatin1String("date")).toString();
    // Score and accuracy must be JSON numbers that are whole and non-negative: 98 passes, while
    // 98.5 or -1 fail, and accuracy may be at most 100. A missing grade or date reads as an empty
    // string and fails, as does a date that is no valid ISO calendar day.
    if (!score.isDouble() || !accuracy.isDouble()) return std::nullopt;
    const double s = score.toDouble(), a = accuracy.toDouble();
    if (!std::isfinite(s) || s < 0 || s > kHighestScore || s != std::floor(s)) return std::nullopt;
    if (!std::isfinite(a) || a < 0 || a > 100 || a != std::floor(a)) return std::nullopt;
    if (!isGrade(grade) || !QDate::fromString(date, Qt::ISODate).isValid()) return std::nullopt;
    return BestScore{long(s), long(a), grade, date};
}

}  // namespace

BestScores::BestScores(const QString& path) : path_(path) { read(); }

QString BestScores::wayKey(const QString& inputMode, const QString& practiceMode, int tempo) {
    // For example, "keyboard", "play" and 100 give "keyboard/play/100".
    return inputMode + u'/' + practiceMode + u'/' + QString::number(tempo);
}

std::optional<BestScore> BestScores::best(const QString& songKey, const QString& wayKey) const {
    const auto song = songs_.find(songKey);
    if (song == songs_.end()) return std::nullopt;
    const auto way = song->second.find(wayKey);
    if (way == song->second.end()) return std::nullopt;
    return way->second;
}

bool BestScores::offer(const QString& songKey, const QString& wayKey, const BestScore& run) {
    // Keys longer than kLongestKey are refused here, as read would drop them. On a tied score only
    // a strictly higher accuracy wins, so a tie on both keeps the stored run. The run is kept in
    // memory and true is returned even if save fails.
    if (songKey.size() > kLongestKey || wayKey.size() > kLongestKey) return false;
    if (const auto kept = best(songKey, wayKey))
        if (run.score < kept->score || (run.score == kept->score && run.accuracy <= kept->accuracy)) return false;
    songs_[songKey][wayKey] = run;
    save();
    return true;
}

void BestScores::setAside(const QString& why, const QString& tag) {
    // The new name is the path, a dot, the tag, a dash and the local time to the second.
    const QString aside =
        path_ + u'.' + tag + u'-' + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    if (QFile::rename(path_, aside)) {
        qWarning("Best scores: %s %s; moved aside to %s, starting afresh", qPrintable(path_), qPrintable(why),
                 qPrintable(aside));
        return;
    }
    // It stays, and nothing is written over it.
    writable_ = false;
    qWarning("Best scores: %s %s and cannot be moved aside; this session's best scores are not saved",
             qPrintable(path_), qPrintable(why));
}

void BestScores::read() {
    songs_.clear();
    const QFileInfo info(path_);
    // exists is false for a broken symlink, so isSymLink lets one reach the isFile check and be
    // set aside instead of being taken as no file yet.
    if (!info.exists() && !info.isSymLink()) return;  // none yet
    if (!info.isFile()) return setAside(QStringLiteral("is not a plain file"), QStringLiteral("unreadable"));
    // Size is checked before reading, and the read takes at most one byte more than the limit, so
    // a file that grew in between is still caught.
    if (info.size() > kLargestFile)
        return setAside(QStringLiteral("is larger than 1 MB"), QStringLiteral("unreadable"));
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        // Here the file is not moved aside; writable_ turning false means it is never written
        // over.
        writable_ = false;
        qWarning("Best scores: %s cannot be read (%s); this session's best scores are not saved", qPrintable(path_),
                 qPrintable(file.errorString()));
        return;
    }
    const QByteArray bytes = file.read(kLargestFile + 1);
    file.close();
    if (bytes.size() > kLargestFile)
        return setAside(QStringLiteral("is larger than 1 MB"), QStringLiteral("unreadable"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return setAside(QStringLiteral("is not a best-scores file"), QStringLiteral("unreadable"));
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QLatin1String("version"));
    // The version must be a whole number of at least 1. One above kVersion goes aside tagged
    // "newer" instead of "unreadable".
    if (!version.isDouble() || version.toDouble() < 1 || version.toDouble() != std::floor(version.toDouble()))
        return setAside(QStringLiteral("has no version this reads"), QStringLiteral("unreadable"));
    if (version.toDouble() > kVersion)
        return setAside(QStringLiteral("was written by a newer version"), QStringLiteral("newer"));
    const QJsonValue songs = root.value(QLatin1String("songs"));
    // Too many songs rejects the whole file, while a song with too many ways is dropped as one
    // entry.
    if (!songs.isObject() || songs.toObject().size() > kMostSongs)
        return setAside(QStringLiteral("does not hold songs as this reads them"), QStringLiteral("unreadable"));
    int dropped = 0;
    const QJsonObject all = songs.toObject();
    for (auto song = all.begin(); song != all.end(); ++song) {
        if (song.key().size() > kLongestKey || !song.value().isObject() ||
            song.value().toObject().size() > kMostWaysPerSong) {
            ++dropped;
            continue;
        }
        const QJsonObject ways = song.value().toObject();
        for (auto way = ways.begin(); way != ways.end(); ++way) {
            // A way key that is too long, or an entry that fails entryOf, drops just that entry,
            // and each one counts.
            const auto entry = way.key().size() <= kLongestKey ? entryOf(way.value()) : std::nullopt;
            if (entry) songs_[song.key()][way.key()] = *entry;
            else ++dropped;
        }
    }
    if (dropped > 0) qWarning("Best scores: %d entries of %s do not hold up and are left out", dropped, qPrintable(path_));
}

bool BestScores::save() {
    // The default constructor leaves the path empty, so bests then live for the session only.
    if (path_.isEmpty() || !writable_) return false;
    QJsonObject all;
    for (const auto& [song, ways] : songs_) {
        QJsonObject o;
        for (const auto& [way, run] : ways)
            o.insert(way, QJsonObject{{QStringLiteral("score"), double(run.score)},
                                      {QStringLiteral("accuracy"), double(run.accuracy)},
                                      {QStringLiteral("grade"), run.grade},
                                      {QStringLiteral("date"), run.date}});
        all.insert(song, o);
    }
    const QJsonObject root{{QStringLiteral("version"), kVersion}, {QStringLiteral("songs"), all}};
    // The folder is made first; if mkpath fails, this shows up as the open failing below.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson()) >= 0 && file.commit();
    // The warning shows only when the previous write succeeded; saved_ starts true, so the first
    // failure is logged and the ones after it are not.
    if (!ok && saved_)
        qWarning("Best scores: %s cannot be written (%s); best scores are kept for this session only",
                 qPrintable(path_), qPrintable(file.errorString()));
    saved_ = ok;
    return ok;
}

}  // namespace lido::play
