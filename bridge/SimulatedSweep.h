#pragma once

#include "AngleSink.h"

#include <QElapsedTimer>
#include <QTimer>

namespace bridge {

// A lid that opens and closes by itself: the angle swings smoothly from 30
// to 150 degrees and back once every sweepSeconds, starting at 30, read
// framesPerSecond times a second to a tenth of a degree.
class SimulatedSweep {
public:
    static constexpr double lowest = 30;
    static constexpr double highest = 150;

    SimulatedSweep(AngleSink sink, double sweepSeconds, double framesPerSecond);

    static double angleAt(double seconds, double sweepSeconds);

private:
    AngleSink sink_;
    double sweepSeconds_;
    QElapsedTimer clock_;
    QTimer ticks_;
};

}  // namespace bridge
