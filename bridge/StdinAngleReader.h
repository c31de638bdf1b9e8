#pragma once

#include "AngleSink.h"

#include <QSocketNotifier>

#include <string>

namespace bridge {

// One angle per line of standard input, delivered as each line arrives.
// A line that is not a finite number is skipped with a line on stderr; at
// the end of the input the reader stops and the last angle stays served.
class StdinAngleReader {
public:
    explicit StdinAngleReader(AngleSink sink);

private:
    void readAvailable();
    void takeLine(const std::string& line);

    AngleSink sink_;
    QSocketNotifier notifier_;
    std::string pending_;
    bool skippingLongLine_ = false;
};

}  // namespace bridge
