#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs the real lidophone executable offscreen, driven by an automation
// script, with a home folder of its own so nothing it stores touches the
// user's. Scripts and screenshots stay in the artefacts folder of the build
// tree for a look after the run.
struct LidophoneRun {
    int exitCode = -1;
    bool finished = false;
    QString out, err;
    QStringList filesLeft;  // files in the run's home folder afterwards

    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

inline QString e2eArtefact(const QString& name) {
    QDir dir(QStringLiteral(LIDO_E2E_ARTEFACTS));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}

// `environment` entries are added last; an empty value removes the variable.
// `arguments` go on the executable's command line.
inline LidophoneRun runLidophone(const QString& name, const QStringList& script, int timeoutMs = 60000,
                                 const QList<QPair<QString, QString>>& environment = {},
                                 const QStringList& arguments = {}) {
    const QString scriptPath = e2eArtefact(name + QStringLiteral(".script"));
    QFile file(scriptPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(script.join(QLatin1Char('\n')).toUtf8() + '\n');
    file.close();

    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LIDOPHONE_AUDIO"), QStringLiteral("null"));
    env.insert(QStringLiteral("LIDOPHONE_AUTOMATION"), scriptPath);
    for (const auto& [key, value] : environment) {
        if (value.isEmpty()) env.remove(key);
        else env.insert(key, value);
    }
    env.insert(QStringLiteral("LIDOPHONE_REPORT_STARTUP"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LIDOPHONE_EXECUTABLE), arguments);

    LidophoneRun run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) run.filesLeft.append(QDir(home.path()).relativeFilePath(files.next()));
    return run;
}
