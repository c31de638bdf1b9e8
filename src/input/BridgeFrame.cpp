/*
 * Reads one sensor bridge frame as JSON, giving its angle or the reason there is none.
 */
#include "input/BridgeFrame.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace lido {
namespace {
// Readings beyond this are garbage, not a lid: they change nothing.
constexpr double kLargestAngle = 1e6;
}  // namespace

BridgeFrame parseBridgeFrame(const QByteArray& utf8) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError) return {std::nullopt, error.errorString()};
    // A document that is not an object gives an empty object here, so the isObject test below
    // rejects it.
    const QJsonValue angle = doc.object().value(QStringLiteral("angle"));
    if (!doc.isObject() || !angle.isDouble() || !std::isfinite(angle.toDouble()) ||
        std::fabs(angle.toDouble()) > kLargestAngle)
        return {std::nullopt, QStringLiteral("no numeric angle")};
    return {angle.toDouble(), QString()};
}

}  // namespace lido
