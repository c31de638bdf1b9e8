/*
 * Polls the hinge sensor on a precise Qt timer and hands each reading, rounded to a tenth of a
 * degree, to the sink. The failing_ flag makes the failure and recovery messages print once for
 * each change of state, not on every tick.
 */
#include "SensorPoller.h"

#include <cmath>
#include <cstdio>

namespace bridge {

SensorPoller::SensorPoller(IioHingeSensor sensor, AngleSink sink, double framesPerSecond)
    : sensor_(std::move(sensor)), sink_(std::move(sink)) {
    ticks_.setTimerType(Qt::PreciseTimer);
    // At 60 frames per second the interval is lround(16.67) = 17 ms; above 1000 frames per second
    // the max holds it at 1 ms.
    ticks_.setInterval(std::max(1, static_cast<int>(std::lround(1000.0 / framesPerSecond))));
    QObject::connect(&ticks_, &QTimer::timeout, [this] { poll(); });
    ticks_.start();
    // One poll at once, so the sink has an angle before the first tick.
    poll();
}

void SensorPoller::poll() {
    const auto degrees = sensor_.readDegrees();
    if (!degrees) {
        if (!failing_)
            std::fprintf(stderr, "lidophone-bridge: the hinge-angle sensor gives no reading; keeping the last angle\n");
        failing_ = true;
        return;
    }
    if (failing_) std::fprintf(stderr, "lidophone-bridge: the hinge-angle sensor reads again\n");
    failing_ = false;
    sink_(std::round(*degrees * 10) / 10);
}

}  // namespace bridge
