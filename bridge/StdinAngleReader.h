#pragma once

#include "AngleLines.h"
#include "AngleSink.h"

#include <QSocketNotifier>

namespace bridge {

// One angle per line of standard input, delivered as each line arrives.
// A line that is not an angle is skipped with a line on stderr; at the end
// of the input the reader stops and the last angle stays served.
class StdinAngleReader {
public:
    explicit StdinAngleReader(AngleSink sink);

private:
    void readAvailable();

    AngleLines lines_;
    QSocketNotifier notifier_;
};

}  // namespace bridge
