// Input events placed on the application's clock by their own stamps.
#include <gtest/gtest.h>

#include "input/EventClock.h"

namespace {

// The test expects each event's stamp to be moved onto the application's clock by the smallest
// distance seen so far. For example, 1000 at 5000 gives a distance of 4000, so stamp 1200 handled
// at 5330 is timed at 5200.
TEST(EventClock, TimesEventsByTheirStampsNotTheirHandling) {
    // Each row holds a stamp in the window system's milliseconds and the application's time when
    // the event is handled. The rows run in order, and each one depends on the rows before it.
    struct Step {
        const char* what;
        uint64_t stamp;
        double now;
        double expected;
    } steps[] = {
        {"the first event fixes the distance between the clocks", 1000, 5000, 5000},
        {"handled at once", 1100, 5100, 5100},
        {"handled 130 ms late, timed when made", 1200, 5330, 5200},
        {"a shorter delay than any before moves the distance", 1300, 5290, 5290},
        {"then a late one is timed by the new distance", 1400, 5500, 5390},
        {"an event without a stamp is timed when handled", 0, 5600, 5600},
        {"a jump of the window system's clock starts afresh", 10, 9000, 9000},
        {"and the next is timed from there", 60, 9070, 9050},
    };
    lido::EventClock clock;
    // A single clock instance sees the rows in order. At the jump, stamp 10 at 9000 gives a new
    // distance of 8990, so stamp 60 is timed at 9050.
    for (const Step& s : steps) EXPECT_DOUBLE_EQ(clock.toMonotonic(s.stamp, s.now), s.expected) << s.what;
}

}  // namespace
