#pragma once

#include "AngleSink.h"
#include "IioHingeSensor.h"

#include <QTimer>

namespace bridge {

// Reads the hinge sensor framesPerSecond times a second and delivers the
// angle to a tenth of a degree, so sensor noise below that sends nothing.
// A failed reading keeps the last angle; the first failure after good
// readings, and the recovery, are told on stderr.
class SensorPoller {
public:
    SensorPoller(IioHingeSensor sensor, AngleSink sink, double framesPerSecond);

private:
    void poll();

    IioHingeSensor sensor_;
    AngleSink sink_;
    QTimer ticks_;
    bool failing_ = false;
};

}  // namespace bridge
