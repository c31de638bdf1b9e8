#include "input/LidBridgeClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QWebSocket>

#include <algorithm>
#include <cmath>

#include "input/NetworkPolicy.h"

namespace lido {
namespace {
// Readings beyond this are garbage, not a lid: they change nothing.
constexpr double kLargestAngle = 1e6;
}  // namespace

LidBridgeClient::LidBridgeClient(Scheduler& scheduler, Handlers handlers, QUrl url)
    : scheduler_(scheduler), handlers_(std::move(handlers)), url_(std::move(url)) {}

LidBridgeClient::~LidBridgeClient() {
    scheduler_.clearTimeout(retry_);
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

QUrl LidBridgeClient::defaultUrl() { return QUrl(QStringLiteral("ws://127.0.0.1:8765")); }

double LidBridgeClient::expressionForAngle(double degrees) {
    return std::clamp(1.0 - (degrees - 50.0) / 80.0, 0.0, 1.0);
}

void LidBridgeClient::start() { connectStep(); }

void LidBridgeClient::connectStep() {
    retry_ = 0;
    if (socket_) {
        socket_->disconnect(this);
        socket_.release()->deleteLater();
    }
    // No Origin header: the bridge refuses web pages, not us.
    socket_ = std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::VersionLatest);
    connect(socket_.get(), &QWebSocket::connected, this, [this] {
        connected_ = true;
        qInfo("Sensor bridge connected");
        if (handlers_.connected) handlers_.connected();
    });
    connect(socket_.get(), &QWebSocket::textMessageReceived, this, &LidBridgeClient::onText);
    connect(socket_.get(), &QWebSocket::binaryMessageReceived, this,
            [](const QByteArray&) { qWarning("Sensor data parse error: a binary frame"); });
    connect(socket_.get(), &QWebSocket::disconnected, this, &LidBridgeClient::onClosed);
    // A connection that never opens ends in an error, not always a close.
    connect(socket_.get(), QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
        if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState) onClosed();
    });

    const NetworkPolicy::Decision decision = NetworkPolicy::check(url_);
    if (!decision.allowed) {
        // Refused like any connection that fails.
        qInfo("%s", qPrintable(decision.reason));
        onClosed();
        return;
    }
    socket_->open(url_);
}

void LidBridgeClient::onText(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning("Sensor data parse error: %s", qPrintable(error.errorString()));
        return;
    }
    const QJsonValue angle = doc.object().value(QStringLiteral("angle"));
    if (!doc.isObject() || !angle.isDouble() || !std::isfinite(angle.toDouble()) ||
        std::fabs(angle.toDouble()) > kLargestAngle) {
        qWarning("Sensor data parse error: no numeric angle");
        return;
    }
    const double a = angle.toDouble();
    const double x = expressionForAngle(a);
    qInfo("Lid: %.1f° → expr: %.0f%%", a, x * 100);
    if (handlers_.angle) handlers_.angle(a, x);
}

void LidBridgeClient::onClosed() {
    if (retry_) return;  // one close per attempt
    connected_ = false;
    qInfo("Sensor bridge disconnected, will retry in 3s...");
    if (handlers_.disconnected) handlers_.disconnected();
    retry_ = scheduler_.setTimeout(kRetryMs, [this] { connectStep(); });
}

}  // namespace lido
