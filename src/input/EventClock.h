#pragma once

#include <cstdint>
#include <optional>

namespace lido {

// Places input events on the application's monotonic clock by their own
// time stamps, so a press is timed by when it was made rather than by when
// a busy UI thread got to it. The window system stamps events on a clock of
// its own (milliseconds, often since its start); the smallest delay seen
// between a stamp and its handling is taken as the distance between the two
// clocks, and every event's moment is its stamp moved by that distance.
class EventClock {
public:
    // A stamp this much later than the distance says is taken as a jump of
    // the window system's clock (a restart, a wrap), not as a delay.
    static constexpr double kLongestDelayMs = 2000;

    // The event's moment on the monotonic clock: never after `nowMs`; `nowMs`
    // itself when the event carries no stamp (0).
    double toMonotonic(uint64_t stampMs, double nowMs);

private:
    std::optional<double> offset_;  // now - stamp at the smallest delay seen
};

}  // namespace lido
