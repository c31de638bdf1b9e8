#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lido {

// What one text frame from the lid sensor bridge says: the lid angle in
// degrees when the frame is a JSON object with a finite numeric `angle` of
// sane size (other fields are ignored), otherwise why not.
struct BridgeFrame {
    std::optional<double> angle;
    QString error;  // for "Sensor data parse error: ..."; empty with an angle
};

BridgeFrame parseBridgeFrame(const QByteArray& utf8);

}  // namespace lido
