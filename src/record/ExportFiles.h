#pragma once

#include <QString>
#include <QStringList>

namespace lido {

// "lidophone-export-2026-03-05T14-07-09" for 2026-03-05T14:07:09.123Z.
QString exportBaseName(double epochMs);
// The user's download folder, else the home folder; LIDOPHONE_DOWNLOAD_DIR
// when that is set.
QString downloadFolder();
// The file a running export writes into until it is stopped.
QString exportTempName(double epochMs, const QString& extension);
// Where a finished export goes: folder/base.extension, or with "-2", "-3"...
// before the extension when such a file exists already, so no export ever
// replaces another.
QString freeExportPath(const QString& folder, const QString& baseName, const QString& extension);

// Renames the files left behind by exports that never stopped (the
// application was killed) to their export names, time-stamped with their
// last modification. Files still being written by a running export are left
// alone. Returns the new paths; each is also told on the console.
QStringList recoverLeftoverExports(const QString& folder);

}  // namespace lido
