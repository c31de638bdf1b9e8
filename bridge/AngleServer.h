#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWebSocketServer>

#include <optional>

class QWebSocket;

namespace bridge {

// The WebSocket side of the bridge: listens on 127.0.0.1 only, refuses
// handshakes from web pages whose Origin is not allowed (a native client
// sends no Origin), and sends every client {"angle": A} whenever the angle
// changes, at most maxFramesPerSecond frames a second; a new client gets the
// present angle at once. What clients send is ignored.
class AngleServer {
public:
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
    void acceptPendingClients();
    void sendLatestAngle();

    QWebSocketServer server_;
    QStringList allowedOrigins_;
    qint64 frameIntervalNs_;
    QList<QWebSocket*> clients_;
    std::optional<double> angle_;
    std::optional<double> sentAngle_;
    QElapsedTimer sinceLastFrame_;
    QTimer pacer_;
};

}  // namespace bridge
