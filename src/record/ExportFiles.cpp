#include "record/ExportFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lido {
namespace {

const QString kTempPrefix = QStringLiteral("lidophone-recording-");
const QString kTempSuffix = QStringLiteral(".part");

// True when no running export holds the file.
bool abandoned(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace

QString exportBaseName(double epochMs) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(epochMs), Qt::UTC);
    QString iso = at.toString(Qt::ISODateWithMs);  // 2026-03-05T14:07:09.123Z
    iso.replace(':', '-').replace('.', '-');
    return QStringLiteral("lidophone-export-") + iso.left(19);
}

QString downloadFolder() {
    // An explicit folder wins: scripted runs and tests keep exports out of the home folder.
    const QString forced = qEnvironmentVariable("LIDOPHONE_DOWNLOAD_DIR");
    if (!forced.isEmpty()) return forced;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) return downloads;
    return QDir::homePath();
}

QString exportTempName(double epochMs, const QString& extension) {
    return kTempPrefix + exportBaseName(epochMs).mid(QStringLiteral("lidophone-export-").size()) + "." + extension +
           kTempSuffix;
}

QString freeExportPath(const QString& folder, const QString& baseName, const QString& extension) {
    const QDir dir(folder);
    QString path = dir.filePath(baseName + "." + extension);
    for (int n = 2; QFileInfo::exists(path); ++n) path = dir.filePath(QString("%1-%2.%3").arg(baseName).arg(n).arg(extension));
    return path;
}

QStringList recoverLeftoverExports(const QString& folder) {
    QStringList recovered;
    const QDir dir(folder);
    for (const QFileInfo& file : dir.entryInfoList({kTempPrefix + "*" + kTempSuffix}, QDir::Files, QDir::Name)) {
        if (!abandoned(file.filePath())) continue;
        // "lidophone-recording-<stamp>.<ext>.part": the extension is the
        // last suffix before ".part".
        const QString name = file.fileName().chopped(kTempSuffix.size());
        const QString extension = QFileInfo(name).suffix();
        const QString target = freeExportPath(
            folder, exportBaseName(static_cast<double>(file.lastModified().toMSecsSinceEpoch())), extension);
        if (QFile::rename(file.filePath(), target)) {
            qInfo("Recovered an interrupted export: %s", qPrintable(target));
            recovered << target;
        } else {
            qWarning("An interrupted export could not be renamed: %s", qPrintable(file.filePath()));
        }
    }
    return recovered;
}

}  // namespace lido
