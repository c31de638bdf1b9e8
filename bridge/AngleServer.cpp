#include "AngleServer.h"

#include "AngleText.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>

#include <cmath>
#include <cstdio>

namespace bridge {

namespace {

// The Origin header is the peer's text: shown printable and short.
QByteArray printable(const QString& text) {
    QByteArray shown = text.left(120).toLatin1();
    for (char& c : shown)
        if (c < 0x20 || c > 0x7e) c = '?';
    return shown;
}

}  // namespace

AngleServer::AngleServer(QStringList allowedOrigins, double maxFramesPerSecond)
    : server_(QStringLiteral("lidophone-bridge"), QWebSocketServer::NonSecureMode),
      allowedOrigins_(std::move(allowedOrigins)),
      frameIntervalNs_(static_cast<qint64>(std::llround(1e9 / maxFramesPerSecond))) {
    pacer_.setSingleShot(true);
    pacer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pacer_, &QTimer::timeout, [this] { sendLatestAngle(); });
    QObject::connect(&server_, &QWebSocketServer::originAuthenticationRequired,
                     [this](QWebSocketCorsAuthenticator* request) {
                         const bool allowed = originAllowed(request->origin());
                         request->setAllowed(allowed);
                         if (!allowed)
                             std::fprintf(stderr, "lidophone-bridge: refused a connection from %s (allow it with --allow-origin)\n",
                                          printable(request->origin()).constData());
                     });
    QObject::connect(&server_, &QWebSocketServer::newConnection, [this] { acceptPendingClients(); });
}

AngleServer::~AngleServer() {
    for (QWebSocket* client : clients_) {
        QObject::disconnect(client, nullptr, nullptr, nullptr);
        client->abort();
        delete client;
    }
}

bool AngleServer::listen(quint16 port, QString& error) {
    if (server_.listen(QHostAddress::LocalHost, port)) return true;
    error = server_.errorString();
    return false;
}

quint16 AngleServer::port() const { return server_.serverPort(); }

bool AngleServer::originAllowed(const QString& origin) const {
    // Browsers always send an Origin; only web pages the user named may read the lid.
    return origin.isEmpty() || allowedOrigins_.contains(origin, Qt::CaseInsensitive);
}

void AngleServer::acceptPendingClients() {
    while (QWebSocket* client = server_.nextPendingConnection()) {
        // Clients have nothing to say; small messages are ignored, and one that
        // sends a large message is closed rather than buffered.
        client->setMaxAllowedIncomingFrameSize(1024);
        client->setMaxAllowedIncomingMessageSize(1024);
        clients_.append(client);
        QObject::connect(client, &QWebSocket::disconnected, client, [this, client] {
            clients_.removeOne(client);
            client->deleteLater();
        });
        if (angle_) client->sendTextMessage(QString::fromStdString(angleFrame(*angle_)));
    }
}

void AngleServer::setAngle(double degrees) {
    angle_ = degrees;
    if (pacer_.isActive() || angle_ == sentAngle_) return;
    const qint64 waitedNs = sinceLastFrame_.isValid() ? sinceLastFrame_.nsecsElapsed() : frameIntervalNs_;
    if (waitedNs >= frameIntervalNs_) {
        sendLatestAngle();
        return;
    }
    const qint64 remainingMs = (frameIntervalNs_ - waitedNs + 999'999) / 1'000'000;
    pacer_.start(static_cast<int>(remainingMs));
}

void AngleServer::sendLatestAngle() {
    if (!angle_ || angle_ == sentAngle_) return;
    const QString frame = QString::fromStdString(angleFrame(*angle_));
    for (QWebSocket* client : clients_) client->sendTextMessage(frame);
    sentAngle_ = angle_;
    sinceLastFrame_.start();
}

}  // namespace bridge
