#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QAccelerometer;

namespace lido {

// Device motion: the accelerometer's y component (gravity included) as the
// expression, |y| / 9.8 capped at 1. Machines without an accelerometer give
// no readings, and nothing else changes.
class MotionSource : public QObject {
public:
    explicit MotionSource(std::function<void(double)> write);
    ~MotionSource() override;

    // Starts listening when the system has an accelerometer.
    void start();
    bool hasMotion() const { return hasMotion_; }
    // One reading; `hasAcceleration` false for an event without data.
    void onReading(bool hasAcceleration, double y);

private:
    std::function<void(double)> write_;
    std::unique_ptr<QAccelerometer> sensor_;
    bool hasMotion_ = false;
};

}  // namespace lido
