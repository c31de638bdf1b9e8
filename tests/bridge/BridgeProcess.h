#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <optional>

// Runs Qt's event loop until `done` holds or the time is up.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline void runEventsFor(int ms) {
    waitUntil([] { return false; }, ms);
}

// The real lidophone-bridge program. start() waits for the line that names
// the address it serves and takes the port from it (the tests ask for
// --port 0, any free port).
class BridgeProcess {
public:
    BridgeProcess() {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { out += QString::fromUtf8(process_.readAllStandardOutput()); });
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { err += QString::fromUtf8(process_.readAllStandardError()); });
    }
    ~BridgeProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool start(const QStringList& args) {
        process_.start(QStringLiteral(LIDO_BRIDGE_EXECUTABLE), args);
        static const QRegularExpression serving(QStringLiteral("on ws://127\\.0\\.0\\.1:(\\d+)"));
        waitUntil([this] { return serving.match(out).hasMatch() || process_.state() == QProcess::NotRunning; }, 10000);
        const auto match = serving.match(out);
        if (!match.hasMatch()) return false;
        port = static_cast<quint16>(match.captured(1).toUInt());
        return true;
    }

    // Runs to the end; the exit code, or -1 when it had to be stopped.
    int runToExit(const QStringList& args, int timeoutMs = 10000) {
        process_.start(QStringLiteral(LIDO_BRIDGE_EXECUTABLE), args);
        const bool ended = waitUntil([this] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
        QCoreApplication::processEvents();
        out += QString::fromUtf8(process_.readAllStandardOutput());
        err += QString::fromUtf8(process_.readAllStandardError());
        if (!ended || process_.exitStatus() != QProcess::NormalExit) return -1;
        return process_.exitCode();
    }

    void writeInput(const QByteArray& text) { process_.write(text); }
    void closeInput() { process_.closeWriteChannel(); }

    qint64 pid() const { return process_.processId(); }

    QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    quint16 port = 0;
    QString out, err;

private:
    QProcess process_;
};

// A WebSocket client of the bridge, with or without a web page's Origin.
class AngleClient {
public:
    explicit AngleClient(const QString& origin = {}) : socket_(origin) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& frame) { frames.append(frame); });
        QObject::connect(&socket_, &QWebSocket::stateChanged, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState) closed = true;
        });
    }

    // True once the handshake is through; false when the bridge refuses it.
    bool open(quint16 port) {
        socket_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        waitUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState || closed; }, 5000);
        return socket_.state() == QAbstractSocket::ConnectedState;
    }

    // Ends the connection with a WebSocket close, or drops it without one.
    void close() {
        socket_.close();
        waitUntil([this] { return closed; }, 5000);
    }
    void abort() { socket_.abort(); }

    bool waitForFrames(qsizetype count, int timeoutMs = 5000) {
        return waitUntil([this, count] { return frames.size() >= count; }, timeoutMs);
    }

    // The angle of frame i when it is a JSON object with a numeric "angle".
    std::optional<double> angle(qsizetype i) const {
        const QJsonValue value = QJsonDocument::fromJson(frames.at(i).toUtf8()).object().value(QStringLiteral("angle"));
        if (!value.isDouble()) return std::nullopt;
        return value.toDouble();
    }

    QStringList frames;
    bool closed = false;

private:
    QWebSocket socket_;
};
