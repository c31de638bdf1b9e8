#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

// A private X server (Xvfb) on a free display number, with the key
// auto-repeat of a usual desktop, and xdotool to press keys on it.
class X11Session {
public:
    static bool available() {
        for (const char* tool : {"Xvfb", "xdotool", "xset"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) return false;
        return true;
    }

    // Starts the server; false (with why()) when it does not come up. The
    // server picks a free display number itself and writes it to its output,
    // so tests starting side by side never share one. It does not reset when
    // its last client leaves: a reset closes its socket for a moment, and a
    // program connecting then (xset just ended) would find no server.
    bool start(int width, int height) {
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start(QStandardPaths::findExecutable("Xvfb"),
                      {"-displayfd", "1", "-noreset", "-screen", "0", QStringLiteral("%1x%2x24").arg(width).arg(height), "-nolisten",
                       "tcp"});
        QByteArray number;
        while (!number.contains('\n') && server_.waitForReadyRead(15000)) number += server_.readAllStandardOutput();
        bool ok = false;
        const int n = number.trimmed().toInt(&ok);
        if (!ok || server_.state() != QProcess::Running) {
            stopServer();
            why_ = "no Xvfb display could be started";
            return false;
        }
        display_ = QStringLiteral(":%1").arg(n);
        // The socket comes before the server takes clients.
        for (int i = 0; i < 100 && run("xset", {"q"}) != 0; ++i) QThread::msleep(50);
        // A desktop's usual auto-repeat: 660 ms delay, 25 repeats a second.
        if (run("xset", {"r", "on"}) != 0 || run("xset", {"r", "rate", "660", "25"}) != 0) {
            why_ = "xset failed";
            return false;
        }
        return true;
    }

    ~X11Session() { stopServer(); }

    int run(const char* tool, const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        p.setProcessEnvironment(env);
        p.start(QStandardPaths::findExecutable(tool), args);
        if (!p.waitForFinished(10000)) return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // What the tool prints, when it ends well; empty otherwise.
    QString output(const char* tool, const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        p.setProcessEnvironment(env);
        p.start(QStandardPaths::findExecutable(tool), args);
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QString display() const { return display_; }
    // Whether the server still runs, and what it printed: for a failure's report.
    QString state() {
        const bool running = server_.state() == QProcess::Running;
        return QStringLiteral("Xvfb %1 %2: %3")
            .arg(display_, running ? "running" : QStringLiteral("ended with %1").arg(server_.exitCode()),
                 QString::fromLocal8Bit(server_.readAllStandardError()).right(2000));
    }
    QString why() const { return why_; }

private:
    // Asked to end, the server removes its socket and lock file.
    void stopServer() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill(), server_.waitForFinished(2000);
    }

    QProcess server_;
    QString display_;
    QString why_;
};
