#pragma once

#include <cstdint>
#include <functional>

namespace lido {

// The only way application code reads a clock or arms a timer. The running
// application uses the Qt implementation; tests use VirtualScheduler, whose
// time moves only when the test advances it.
class Scheduler {
public:
    using TimerId = uint64_t;  // 0 is never a valid id
    virtual ~Scheduler() = default;

    // Runs fn once, ms milliseconds from now (ms <= 0: at the next turn).
    virtual TimerId setTimeout(double ms, std::function<void()> fn) = 0;
    // Runs fn every ms milliseconds until cleared.
    virtual TimerId setInterval(double ms, std::function<void()> fn) = 0;
    // Clears a timeout or an interval; unknown or finished ids are ignored.
    virtual void clearTimeout(TimerId id) = 0;
    // Runs fn once, at the next display frame, with that frame's time in
    // monotonic milliseconds.
    virtual TimerId requestAnimationFrame(std::function<void(double frameMs)> fn) = 0;
    virtual void cancelAnimationFrame(TimerId id) = 0;

    // Wall-clock milliseconds since the Unix epoch.
    virtual double nowMs() const = 0;
    // Milliseconds on a clock that never goes back.
    virtual double monotonicMs() const = 0;
};

}  // namespace lido
