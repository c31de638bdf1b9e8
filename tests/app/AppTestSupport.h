#pragma once

#include <QApplication>
#include <QFile>

namespace lido::test {

// One QApplication for the whole test run, made by whichever test needs it
// first; never destroyed, since Qt's input devices do not survive being torn
// down at exit.
inline void ensureApp() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// This process's resident memory in MiB, from /proc.
inline double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

}  // namespace lido::test
