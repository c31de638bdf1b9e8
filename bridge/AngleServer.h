#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocketServer>

#include <optional>

class QTcpSocket;
class QWebSocket;

namespace bridge {

// The WebSocket side of the bridge: listens on 127.0.0.1 only, refuses
// handshakes from web pages whose Origin is not allowed (a native client
// sends no Origin) and handshakes carrying more than one Origin, and sends
// every client {"angle": A} whenever the angle changes, at most
// maxFramesPerSecond frames a second; a new client gets the present angle at
// once. What clients send is ignored.
//
// No peer can make the bridge grow: at most mostConnections are open at a
// time; a client with more than mostUnsentBytes waiting to be written to it
// (it does not read; the kernel holds a fixed 16 KiB more at most) or that sends more than mostIncomingBytesPerSecond (a
// ping flood: every ping would be answered) is closed with 1008, and each
// such closing is logged once.
class AngleServer {
public:
    static constexpr qint64 mostUnsentBytes = 64 * 1024;
    static constexpr qint64 mostIncomingBytesPerSecond = 16 * 1024;
    static constexpr int mostConnections = 32;

    AngleServer(QStringList allowedOrigins, double maxFramesPerSecond);
    ~AngleServer();
    AngleServer(const AngleServer&) = delete;
    AngleServer& operator=(const AngleServer&) = delete;

    // False with the reason in `error` when the port cannot be had.
    bool listen(quint16 port, QString& error);
    quint16 port() const;

    void setAngle(double degrees);

    bool originAllowed(const QString& origin) const;

private:
    void acceptConnections();
    void acceptPendingClients();
    void sendLatestAngle();
    // Closes the client when it has stopped reading; true when it did.
    bool closeIfBacklogged(QWebSocket* client);
    void closeForPolicy(QWebSocket* client, const char* why);
    // The open client on that connection, if its handshake is through.
    QWebSocket* clientOn(const QTcpSocket* socket) const;

    QTcpServer tcp_;
    QWebSocketServer server_;
    QStringList allowedOrigins_;
    qint64 frameIntervalNs_;
    QList<QWebSocket*> clients_;
    int connections_ = 0;
    std::optional<double> angle_;
    std::optional<double> sentAngle_;
    QElapsedTimer sinceLastFrame_;
    QTimer pacer_;
};

}  // namespace bridge
