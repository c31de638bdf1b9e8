#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocketServer>

#include <memory>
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
// time (a connection that closes, by either side, gives its place back at
// once; one refused for want of a place is told on the console); a client with more than mostUnsentBytes waiting to be written to it
// (it does not read; the kernel holds a fixed 16 KiB more at most) or that sends more than mostIncomingBytesPerSecond (a
// ping flood: every ping would be answered) is closed with 1008, and each
// such closing is logged once.
class AngleServer {
public:
    static constexpr qint64 mostUnsentBytes = 64 * 1024;
    static constexpr qint64 mostIncomingBytesPerSecond = 16 * 1024;
    static constexpr int mostConnections = 32;
    static constexpr int mostRefusalLinesPerSecond = 10;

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
    void logRefusal();
    // The open client on that connection, if its handshake is through.
    QWebSocket* clientOn(const QTcpSocket* socket) const;

    QTcpServer tcp_;
    QWebSocketServer server_;
    QStringList allowedOrigins_;
    qint64 frameIntervalNs_;
    QList<QWebSocket*> clients_;
    // Connections open now, handshake through or not; shared with the slot
    // each one holds.
    std::shared_ptr<int> connections_ = std::make_shared<int>(0);
    QElapsedTimer refusalWindow_;
    int refusalsTold_ = 0;
    int refusalsUntold_ = 0;
    std::optional<double> angle_;
    std::optional<double> sentAngle_;
    QElapsedTimer sinceLastFrame_;
    QTimer pacer_;
};

}  // namespace bridge
