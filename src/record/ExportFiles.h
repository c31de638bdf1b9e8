#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <string>

namespace lido {

// "lidophone-export-2026-03-05T14-07-09" for 2026-03-05T14:07:09.123Z.
QString exportBaseName(double epochMs);
// The user's download folder, else the home folder; LIDOPHONE_DOWNLOAD_DIR
// when that is set.
QString downloadFolder();
// The file a running export writes into until it is stopped:
// "lidophone-recording-<stamp>-<ms>-<process id>.<extension>.part", so two
// instances exporting in the same second never meet; `attempt` above 1 adds
// "-<attempt>" for the rare name that is taken all the same.
QString exportTempName(double epochMs, const QString& extension, int attempt = 1);

// Names known to be taken in a folder, and where numbering goes on for each
// export name, so naming many files costs no search over the names before.
struct ExportNames {
    std::set<std::string> taken;
    std::map<std::string, int> nextNumber;  // by "base.extension"
};

// Gives the file `fromName` in the folder open as `dirFd` its export name:
// base.extension, or base-2.extension, base-3.extension... the first name no
// directory entry holds (a link, even a dangling one, holds its name). The
// rename never replaces an entry, never follows a link and never copies.
// `names`, when given, tells names known to be taken and learns the new
// one. Returns the name, or an empty string with errno's value in `error`.
std::string publishExportAt(int dirFd, const std::string& fromName, const std::string& baseName,
                            const std::string& extension, ExportNames* names, int& error);

// Whether the first bytes of a file are those its format's files begin with
// (WebM, FLAC or WAV, by extension).
bool hasExportSignature(const char* head, size_t size, const QString& extension);

// Renames the files left behind by exports that never stopped (the
// application was killed) to their export names, time-stamped with their
// last modification. Only regular files that hold a recording (they begin
// with their format's signature) are renamed; anything else under such a
// name is left alone with a console line, and a file still being written by
// a running export is left alone quietly. The folder is read once. Returns
// the new paths; each is also told on the console.
QStringList recoverLeftoverExports(const QString& folder);

}  // namespace lido
