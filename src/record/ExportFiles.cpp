/*
 * Names export files and recovers exports a crash left behind. A recording grows under a temporary
 * name holding its start second, milliseconds and process id. publishExportAt moves a file to the
 * first free numbered export name without ever replacing an entry. recoverLeftoverExports scans a
 * folder once, checks each temporary file is an unlocked regular file whose first bytes match its
 * extension, and publishes it under a name from its modification second, sharing one ExportNames
 * so numbering continues across the batch.
 */
#include "record/ExportFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace lido {
namespace {

const QString kTempPrefix = QStringLiteral("lidophone-recording-");
const QString kTempSuffix = QStringLiteral(".part");
const QString kExportPrefix = QStringLiteral("lidophone-export-");
// "-2" up to this: a folder holding so many exports of one second is not one
// to go on trying in.
constexpr int kMostNumberedNames = 100000;
// Recovered files named one by one on the console; the rest are counted.
constexpr qsizetype kMostRecoveryLines = 20;

// A rename that fails rather than replace whatever the new name holds.
// Where the file system cannot rename that way, a hard link to the new name
// (which fails just the same on any existing entry) and an unlink of the old.
int renameWithoutReplacing(int dirFd, const char* from, const char* to) {
    // RENAME_NOREPLACE fails with EEXIST on an existing target; only EINVAL or ENOSYS, meaning the
    // kernel or file system lacks it, falls back to link and unlink.
    if (::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::linkat(dirFd, from, dirFd, to, 0) != 0) return -1;
    ::unlinkat(dirFd, from, 0);
    return 0;
}

std::string numberedName(const std::string& base, int n, const std::string& extension) {
    // The first name carries no number: base.webm, then base-2.webm, base-3.webm.
    return n == 1 ? base + "." + extension : base + "-" + std::to_string(n) + "." + extension;
}

struct Leftover {
    std::string name;
    unsigned char type;  // d_type
};

void leaveAlone(const QString& folder, const std::string& name, const char* why) {
    qWarning("Left alone: %s %s.", qPrintable(QDir(folder).filePath(QFile::decodeName(name.c_str()))), why);
}

bool hasSignature(const char* head, size_t size, const std::string& extension) {
    auto startsWith = [&](const char* magic, size_t n) { return size >= n && std::memcmp(head, magic, n) == 0; };
    if (extension == "webm") return startsWith("\x1a\x45\xdf\xa3", 4);  // EBML
    if (extension == "flac") return startsWith("fLaC", 4);
    // A WAV needs a RIFF or RF64 tag and WAVE at bytes 8 to 11; an unknown extension never
    // matches.
    if (extension == "wav")
        return (startsWith("RIFF", 4) || startsWith("RF64", 4)) && size >= 12 && std::memcmp(head + 8, "WAVE", 4) == 0;
    return false;
}

}  // namespace

QString exportBaseName(double epochMs) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(epochMs), Qt::UTC);
    QString iso = at.toString(Qt::ISODateWithMs);  // 2026-03-05T14:07:09.123Z
    // Colons and dots become hyphens; the first 19 characters keep date and time down to the
    // second, so exports within one second share a base name.
    iso.replace(':', '-').replace('.', '-');
    return kExportPrefix + iso.left(19);
}

QString downloadFolder() {
    // An explicit folder wins: scripted runs and tests keep exports out of the home folder.
    const QString forced = qEnvironmentVariable("LIDOPHONE_DOWNLOAD_DIR");
    if (!forced.isEmpty()) return forced;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) return downloads;
    return QDir::homePath();
}

QString exportTempName(double epochMs, const QString& extension, int attempt) {
    const qint64 ms = static_cast<qint64>(epochMs);
    // ((ms % 1000) + 1000) % 1000 keeps the millisecond field in 0 to 999 even for negative times;
    // ms ending in 7 gives 007, followed by the process id.
    QString name = kTempPrefix + exportBaseName(epochMs).mid(kExportPrefix.size()) +
                   QStringLiteral("-%1-%2").arg(((ms % 1000) + 1000) % 1000, 3, 10, QLatin1Char('0')).arg(::getpid());
    if (attempt > 1) name += QStringLiteral("-%1").arg(attempt);
    return name + "." + extension + kTempSuffix;
}

std::string publishExportAt(int dirFd, const std::string& fromName, const std::string& baseName,
                            const std::string& extension, ExportNames* names, int& error) {
    // With names, nextNumber per base and extension remembers where the last search stopped, so a
    // batch does not retry numbers already used.
    int* next = names ? &names->nextNumber[baseName + "." + extension] : nullptr;
    for (int n = next ? std::max(*next, 1) : 1; n <= kMostNumberedNames; ++n) {
        // Advanced before the try, so after a success the next call starts just past this name.
        if (next) *next = n + 1;
        const std::string name = numberedName(baseName, n, extension);
        if (names && names->taken.count(name)) continue;
        if (renameWithoutReplacing(dirFd, fromName.c_str(), name.c_str()) == 0) {
            if (names) names->taken.insert(name);
            error = 0;
            return name;
        }
        // Any error but EEXIST stops the search and rewinds next so this number is tried again
        // later.
        if (errno != EEXIST) {
            if (next) *next = n;
            error = errno;
            return {};
        }
        if (names) names->taken.insert(name);
    }
    error = EEXIST;
    return {};
}

bool hasExportSignature(const char* head, size_t size, const QString& extension) {
    return hasSignature(head, size, extension.toStdString());
}

QStringList recoverLeftoverExports(const QString& folder) {
    QStringList recovered;
    const QDir dir(folder);
    DIR* stream = ::opendir(QFile::encodeName(folder).constData());
    if (!stream) return recovered;
    const int dirFd = ::dirfd(stream);

    // One pass over the folder: every name it holds, and the leftovers.
    ExportNames names;
    std::vector<Leftover> leftovers;
    const std::string prefix = kTempPrefix.toStdString();
    const std::string suffix = kTempSuffix.toStdString();
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        // Every name in the folder goes into taken, so publishing skips them without a rename
        // attempt.
        names.taken.insert(name);
        // A leftover must be longer than prefix plus suffix, so a name made of those two alone
        // does not count.
        if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            leftovers.push_back({name, entry->d_type});
    }
    // Sorting by name makes the recovery order repeatable whatever order readdir returns.
    std::sort(leftovers.begin(), leftovers.end(), [](const Leftover& a, const Leftover& b) { return a.name < b.name; });

    // Leftovers of one second share their export name's stem.
    std::map<time_t, std::string> baseNames;
    for (const Leftover& leftover : leftovers) {
        // DT_UNKNOWN is let through because some file systems leave d_type unset; the fstat below
        // decides.
        if (leftover.type != DT_REG && leftover.type != DT_UNKNOWN) {
            leaveAlone(folder, leftover.name, "is not a regular file");
            continue;
        }
        // Opened without following a link and without waiting on a device:
        // what is checked is the file itself.
        const int fd = ::openat(dirFd, leftover.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (fd >= 0) ::close(fd);
            leaveAlone(folder, leftover.name, "is not a regular file");
            continue;
        }
        // A running export holds its file locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            // A file locked elsewhere is skipped without a warning.
            continue;
        }
        // "lidophone-recording-<stamp>.<extension>.part"
        const std::string recording = leftover.name.substr(0, leftover.name.size() - suffix.size());
        // The extension is what follows the last dot once .part is cut; without a dot it is empty
        // and no signature matches.
        const size_t dot = recording.rfind('.');
        const std::string extension = dot == std::string::npos ? std::string() : recording.substr(dot + 1);
        char head[12] = {};
        // Up to 12 bytes from the start, enough to reach the WAVE tag at offset 8; an empty or
        // unreadable file is left alone.
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        if (got <= 0 || !hasSignature(head, static_cast<size_t>(got), extension)) {
            ::close(fd);
            leaveAlone(folder, leftover.name, "does not hold a recording Lidophone wrote");
            continue;
        }
        // Leftovers with the same modification second reuse one base name and are numbered after
        // each other.
        std::string& base = baseNames[info.st_mtim.tv_sec];
        if (base.empty()) base = exportBaseName(static_cast<double>(info.st_mtim.tv_sec) * 1000.0).toStdString();
        int error = 0;
        // The descriptor, and with it the lock, stays open across the rename.
        const std::string name = publishExportAt(dirFd, leftover.name, base, extension, &names, error);
        ::close(fd);
        if (name.empty()) {
            qWarning("An interrupted export could not be renamed: %s (%s)",
                     qPrintable(dir.filePath(QFile::decodeName(leftover.name.c_str()))), std::strerror(error));
            continue;
        }
        const QString target = dir.filePath(QFile::decodeName(name.c_str()));
        // Only the first kMostRecoveryLines files are logged by name; the rest get one summary
        // line.
        if (recovered.size() < kMostRecoveryLines) qInfo("Recovered an interrupted export: %s", qPrintable(target));
        recovered << target;
    }
    if (recovered.size() > kMostRecoveryLines)
        qInfo("Recovered %lld more interrupted exports in %s.",
              static_cast<long long>(recovered.size() - kMostRecoveryLines), qPrintable(folder));
    ::closedir(stream);
    return recovered;
}

}  // namespace lido
