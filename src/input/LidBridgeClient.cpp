#include "input/LidBridgeClient.h"

#include <algorithm>
#include <cmath>

#include "input/BridgeFrame.h"
#include "input/LidExpression.h"
#include "input/NetworkPolicy.h"
#include "input/WebSocketClient.h"

namespace lido {

LidBridgeClient::LidBridgeClient(Scheduler& scheduler, Handlers handlers, QUrl url)
    : scheduler_(scheduler), handlers_(std::move(handlers)), url_(std::move(url)) {}

LidBridgeClient::~LidBridgeClient() {
    scheduler_.clearTimeout(retry_);
    scheduler_.clearTimeout(handshakeTimeout_);
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

QUrl LidBridgeClient::defaultUrl() { return QUrl(QStringLiteral("ws://127.0.0.1:8765")); }

double LidBridgeClient::expressionForAngle(double degrees) { return lidExpressionForAngle(degrees); }

void LidBridgeClient::start() { connectStep(); }

void LidBridgeClient::connectStep() {
    retry_ = 0;
    if (socket_) {
        socket_->disconnect(this);
        socket_.release()->deleteLater();
    }
    // Angle frames are tiny: anything large is refused by its header, before
    // its body is read.
    socket_ = std::make_unique<WebSocketClient>(kLargestFrameBytes, kReadBufferBytes);
    dropping_ = false;
    connect(socket_.get(), &WebSocketClient::closed, this, &LidBridgeClient::onServerClose);
    connect(socket_.get(), &WebSocketClient::written, this, [this] {
        if (socket_ && socket_->bytesToWrite() > kMostUnsentBytes) dropConnection("the bridge does not read");
    });
    connect(socket_.get(), &WebSocketClient::opened, this, [this] {
        // A fixed kernel buffer, so pongs a server does not read are soon counted.
        socket_->socket().setSendBufferSize(16 * 1024);
        scheduler_.clearTimeout(handshakeTimeout_);
        handshakeTimeout_ = 0;
        connected_ = true;
        qInfo("Sensor bridge connected");
        if (handlers_.connected) handlers_.connected();
    });
    connect(socket_.get(), &WebSocketClient::textReceived, this, &LidBridgeClient::onText);
    connect(socket_.get(), &WebSocketClient::binaryReceived, this,
            [](const QByteArray&) { qWarning("Sensor data parse error: a binary frame"); });
    connect(socket_.get(), &WebSocketClient::dataRead, this, &LidBridgeClient::watchTraffic);

    const NetworkPolicy::Decision decision = NetworkPolicy::check(url_);
    if (!decision.allowed) {
        // Refused like any connection that fails.
        qInfo("%s", qPrintable(decision.reason));
        onClosed();
        return;
    }
    windowStartMs_ = scheduler_.monotonicMs();
    windowReads_ = 0;
    socket_->open(url_);
    handshakeTimeout_ = scheduler_.setTimeout(kHandshakeTimeoutMs, [this] {
        handshakeTimeout_ = 0;
        if (!connected_) dropConnection("the bridge did not answer the handshake");
    });
}

void LidBridgeClient::watchTraffic() {
    // Each turn of reading takes at most kReadBufferBytes, and is followed by
    // a look at what waits to be written.
    const double now = scheduler_.monotonicMs();
    if (now - windowStartMs_ >= 1000) {
        windowStartMs_ = now;
        windowReads_ = 0;
    }
    if (++windowReads_ > kMostReadsPerSecond) dropConnection("the bridge sends too much");
    else if (socket_ && socket_->bytesToWrite() > kMostUnsentBytes) dropConnection("the bridge does not read");
}

void LidBridgeClient::onServerClose(quint16 code, const QString& reason) {
    // A close for cause, by either side, is worth a line; a plain goodbye or
    // a lost connection is not.
    const bool forCause = code != websocket::kNormalClosure && code != websocket::kGoingAway &&
                          code != websocket::kNoStatus && code != websocket::kConnectionLost;
    if (forCause) {
        // The reason may be the server's own text: printable characters only.
        QByteArray text = reason.left(120).toLatin1();
        text.removeIf([](char c) { return c < 0x20 || c > 0x7e; });
        qWarning("Sensor bridge connection dropped: %s", text.constData());
    }
    onClosed();
}

void LidBridgeClient::dropConnection(const char* why) {
    if (dropping_ || !socket_) return;
    dropping_ = true;
    if (why) qWarning("Sensor bridge connection dropped: %s", why);
    WebSocketClient* socket = socket_.get();
    QMetaObject::invokeMethod(socket, [this, socket] {
        socket->abort();
        // An abort sends no signal: the close is reported here.
        if (socket_.get() == socket) onClosed();
    }, Qt::QueuedConnection);
}

void LidBridgeClient::onText(const QByteArray& text) {
    const BridgeFrame frame = parseBridgeFrame(text);
    if (!frame.angle) {
        qWarning("Sensor data parse error: %s", qPrintable(frame.error));
        return;
    }
    const double a = *frame.angle;
    const double x = expressionForAngle(a);
    // The expression first: MIDI out sends it from there.
    if (handlers_.angle) handlers_.angle(a, x);
    qInfo("Lid: %.1f° → expr: %.0f%%", a, x * 100);
}

void LidBridgeClient::onClosed() {
    if (retry_) return;  // one close per attempt
    scheduler_.clearTimeout(handshakeTimeout_);
    handshakeTimeout_ = 0;
    connected_ = false;
    qInfo("Sensor bridge disconnected, will retry in 3s...");
    if (handlers_.disconnected) handlers_.disconnected();
    retry_ = scheduler_.setTimeout(kRetryMs, [this] { connectStep(); });
}

}  // namespace lido
