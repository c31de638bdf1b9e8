#include "AngleServer.h"

#include "AngleText.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>

#include <cmath>
#include <cstdio>
#include <memory>

namespace bridge {

namespace {

// The Origin header is the peer's text: shown printable and short.
QByteArray printable(const QString& text) {
    QByteArray shown = text.left(120).toLatin1();
    for (char& c : shown)
        if (c < 0x20 || c > 0x7e) c = '?';
    return shown;
}

// How many Origin header lines a complete handshake request carries.
int originHeaders(const QByteArray& request) {
    int count = 0;
    for (const QByteArray& line : request.split('\n'))
        if (line.trimmed().toLower().startsWith("origin:")) ++count;
    return count;
}

// What one connection has sent in the present one-second window.
struct IncomingBudget {
    QElapsedTimer window;
    qint64 bytes = 0;
    bool handshakeChecked = false;

    // Counts bytes newly arrived; false once the window's budget is spent.
    bool take(qint64 arrived) {
        if (!window.isValid() || window.elapsed() >= 1000) {
            window.start();
            bytes = 0;
        }
        bytes += arrived;
        return bytes <= AngleServer::mostIncomingBytesPerSecond;
    }
};

// Holds one of the bridge's connections for as long as its socket lives.
// A child of the socket, so it goes when the socket goes, whoever deletes it
// (the WebSocket that took the socket over at the handshake, or the server
// before that); signals of the socket are no use here, as the handshake
// takes them over.
class ConnectionSlot : public QObject {
public:
    ConnectionSlot(QTcpSocket* socket, std::shared_ptr<int> open) : QObject(socket), open_(std::move(open)) { ++*open_; }
    ~ConnectionSlot() override { --*open_; }

private:
    std::shared_ptr<int> open_;
};

// Qt answers pings on its own and reads whatever arrives; a bounded read
// buffer keeps each turn's reading (and the pongs it causes) small.
constexpr qint64 readBufferBytes = 4096;
constexpr int kernelSendBufferBytes = 16 * 1024;

}  // namespace

AngleServer::AngleServer(QStringList allowedOrigins, double maxFramesPerSecond)
    : server_(QStringLiteral("lidophone-bridge"), QWebSocketServer::NonSecureMode),
      allowedOrigins_(std::move(allowedOrigins)),
      frameIntervalNs_(static_cast<qint64>(std::llround(1e9 / maxFramesPerSecond))) {
    pacer_.setSingleShot(true);
    pacer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pacer_, &QTimer::timeout, [this] { sendLatestAngle(); });
    server_.setHandshakeTimeout(5000);
    QObject::connect(&server_, &QWebSocketServer::originAuthenticationRequired,
                     [this](QWebSocketCorsAuthenticator* request) {
                         const bool allowed = originAllowed(request->origin());
                         request->setAllowed(allowed);
                         if (!allowed)
                             std::fprintf(stderr, "lidophone-bridge: refused a connection from %s (allow it with --allow-origin)\n",
                                          printable(request->origin()).constData());
                     });
    QObject::connect(&server_, &QWebSocketServer::newConnection, [this] { acceptPendingClients(); });
    QObject::connect(&tcp_, &QTcpServer::newConnection, [this] { acceptConnections(); });
}

AngleServer::~AngleServer() {
    for (QWebSocket* client : clients_) {
        QObject::disconnect(client, nullptr, nullptr, nullptr);
        client->abort();
        delete client;
    }
}

bool AngleServer::listen(quint16 port, QString& error) {
    if (tcp_.listen(QHostAddress::LocalHost, port)) return true;
    error = tcp_.errorString();
    return false;
}

quint16 AngleServer::port() const { return tcp_.serverPort(); }

bool AngleServer::originAllowed(const QString& origin) const {
    // Browsers always send an Origin; only web pages the user named may read the lid.
    return origin.isEmpty() || allowedOrigins_.contains(origin, Qt::CaseInsensitive);
}

void AngleServer::acceptConnections() {
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
        if (*connections_ >= mostConnections) {
            logRefusal();
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new ConnectionSlot(socket, connections_);
        socket->setReadBufferSize(readBufferBytes);
        // A fixed kernel buffer: otherwise it grows to megabytes for a peer
        // that does not read, before anything is left waiting to be counted.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kernelSendBufferBytes);

        // Connected before the WebSocket's own handling, so it sees what
        // arrives before the handshake or the frames are read.
        auto budget = std::make_shared<IncomingBudget>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, budget] {
            const QByteArray waiting = socket->peek(socket->bytesAvailable());
            QWebSocket* client = clientOn(socket);
            if (!budget->take(waiting.size())) {
                if (client) {
                    closeForPolicy(client, "sends too much");
                } else if (!budget->handshakeChecked) {
                    std::fprintf(stderr, "lidophone-bridge: dropped a connection that sent too much before its handshake\n");
                    socket->abort();
                }
                return;
            }
            // What the last turn of reading made Qt answer (pongs) is waiting now.
            if (client) {
                closeIfBacklogged(client);
                return;
            }
            if (budget->handshakeChecked) return;
            const qsizetype headerEnd = waiting.indexOf("\r\n\r\n");
            if (headerEnd < 0) return;
            budget->handshakeChecked = true;
            if (originHeaders(waiting.left(headerEnd)) > 1) {
                std::fprintf(stderr, "lidophone-bridge: refused a connection with more than one Origin header\n");
                socket->readAll();  // nothing is left for the handshake to accept
                socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
        server_.handleConnection(socket);
    }
}

void AngleServer::acceptPendingClients() {
    while (QWebSocket* client = server_.nextPendingConnection()) {
        // Clients have nothing to say; small messages are ignored, and one that
        // sends a large message is closed rather than buffered.
        client->setMaxAllowedIncomingFrameSize(1024);
        client->setMaxAllowedIncomingMessageSize(1024);
        client->setReadBufferSize(readBufferBytes);
        clients_.append(client);
        QObject::connect(client, &QWebSocket::disconnected, client, [this, client] {
            clients_.removeOne(client);
            client->deleteLater();
        });
        QObject::connect(client, &QWebSocket::bytesWritten, client, [this, client] {
            if (clients_.contains(client)) closeIfBacklogged(client);
        });
        if (angle_) client->sendTextMessage(QString::fromStdString(angleFrame(*angle_)));
    }
}

void AngleServer::logRefusal() {
    // A flood of connections is told about, but not line by line.
    if (!refusalWindow_.isValid() || refusalWindow_.elapsed() >= 1000) {
        if (refusalsUntold_ > 0)
            std::fprintf(stderr, "lidophone-bridge: refused %d more connections: all %d connections were in use\n",
                         refusalsUntold_, mostConnections);
        refusalWindow_.start();
        refusalsTold_ = 0;
        refusalsUntold_ = 0;
    }
    if (refusalsTold_ >= mostRefusalLinesPerSecond) {
        ++refusalsUntold_;
        return;
    }
    ++refusalsTold_;
    std::fprintf(stderr, "lidophone-bridge: refused a connection: all %d connections are in use\n", mostConnections);
}

QWebSocket* AngleServer::clientOn(const QTcpSocket* socket) const {
    for (QWebSocket* client : clients_)
        if (client->peerPort() == socket->peerPort() && client->peerAddress() == socket->peerAddress()) return client;
    return nullptr;
}

bool AngleServer::closeIfBacklogged(QWebSocket* client) {
    if (client->bytesToWrite() <= mostUnsentBytes) return false;
    closeForPolicy(client, "does not read what it is sent");
    return true;
}

void AngleServer::closeForPolicy(QWebSocket* client, const char* why) {
    if (!clients_.removeOne(client)) return;
    std::fprintf(stderr, "lidophone-bridge: closed a client that %s (%lld bytes unsent)\n", why,
                 static_cast<long long>(client->bytesToWrite()));
    client->close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromLatin1(why));
    // The close frame goes out now if the peer has room for it; a peer that
    // does not read will not read it either, and nothing more of what it
    // sends is read or answered.
    client->flush();
    QMetaObject::invokeMethod(client, [client] { client->abort(); }, Qt::QueuedConnection);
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
    for (QWebSocket* client : QList<QWebSocket*>(clients_)) {
        if (closeIfBacklogged(client)) continue;
        client->sendTextMessage(frame);
    }
    sentAngle_ = angle_;
    sinceLastFrame_.start();
}

}  // namespace bridge
