/*
 * Keeps the smallest now-minus-stamp distance seen and moves each stamp by it.
 */
#include "input/EventClock.h"

namespace lido {

double EventClock::toMonotonic(uint64_t stampMs, double nowMs) {
    if (stampMs == 0) return nowMs;
    const double distance = nowMs - double(stampMs);
    // The distance is reset on the first stamp, on any shorter delay, and on a jump past
    // kLongestDelayMs.
    if (!offset_ || distance < *offset_ || distance - *offset_ > kLongestDelayMs) offset_ = distance;
    return double(stampMs) + *offset_;
}

}  // namespace lido
