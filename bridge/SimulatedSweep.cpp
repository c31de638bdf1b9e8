/*
 * Feeds the sink a synthetic lid angle. A precise timer reads an elapsed-time clock on each tick,
 * and angleAt maps those seconds onto a cosine between lowest and highest.
 */
#include "SimulatedSweep.h"

#include <cmath>
#include <numbers>

namespace bridge {

SimulatedSweep::SimulatedSweep(AngleSink sink, double sweepSeconds, double framesPerSecond)
    : sink_(std::move(sink)), sweepSeconds_(sweepSeconds) {
    clock_.start();
    ticks_.setTimerType(Qt::PreciseTimer);
    ticks_.setInterval(std::max(1, static_cast<int>(std::lround(1000.0 / framesPerSecond))));
    // Each tick uses the real time since construction, not a tick count, so late ticks do not slow
    // the sweep.
    QObject::connect(&ticks_, &QTimer::timeout,
                     [this] { sink_(angleAt(static_cast<double>(clock_.nsecsElapsed()) * 1e-9, sweepSeconds_)); });
    ticks_.start();
    // The starting angle goes out at once, one interval before the first tick.
    sink_(angleAt(0, sweepSeconds_));
}

double SimulatedSweep::angleAt(double seconds, double sweepSeconds) {
    const double middle = (lowest + highest) / 2;
    const double swing = (highest - lowest) / 2;
    // At t = 0, cos is 1, giving 90 − 60 = 30; half a sweep later cos is −1, giving 90 + 60 = 150.
    const double angle = middle - swing * std::cos(2 * std::numbers::pi * seconds / sweepSeconds);
    return std::round(angle * 10) / 10;
}

}  // namespace bridge
