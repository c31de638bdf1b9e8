/*
 * Picks the first accelerometer whose identifier does not start with "dummy" and starts it with
 * gravity included. Each reading's y component is turned into an expression and passed to write_.
 */
#include "input/MotionSource.h"

#include <QAccelerometer>

#include <algorithm>
#include <cmath>

namespace lido {

MotionSource::MotionSource(std::function<void(double)> write) : write_(std::move(write)) {}

MotionSource::~MotionSource() = default;

void MotionSource::start() {
    // Qt ships a "dummy" accelerometer that reports made-up readings; only a
    // real device counts.
    QByteArray device;
    for (const QByteArray& id : QSensor::sensorsForType(QAccelerometer::sensorType))
        if (!id.startsWith("dummy")) {
            device = id;
            break;
        }
    if (device.isEmpty()) return;
    sensor_ = std::make_unique<QAccelerometer>();
    sensor_->setIdentifier(device);
    sensor_->setAccelerationMode(QAccelerometer::Combined);  // gravity included
    connect(sensor_.get(), &QAccelerometer::readingChanged, this, [this] {
        const QAccelerometerReading* r = sensor_->reading();
        onReading(r != nullptr, r ? r->y() : 0.0);
    });
    // When start fails the sensor is released, so no readings arrive and hasMotion stays false.
    if (!sensor_->start()) sensor_.reset();
}

void MotionSource::onReading(bool hasAcceleration, double y) {
    if (!hasAcceleration) return;
    hasMotion_ = true;
    // A non-finite y counts as 0; y = -4.9 gives 0.5, and 19.6 is capped at 1.
    const double expression = std::min(std::fabs(std::isfinite(y) ? y : 0.0) / 9.8, 1.0);
    if (write_) write_(expression);
}

}  // namespace lido
