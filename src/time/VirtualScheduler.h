#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "time/Scheduler.h"

namespace lido {

// A Scheduler whose time moves only when the owner advances it. Timeouts,
// intervals and display frames run in time order; a timer due at the same
// moment as a frame runs before it. Frame k falls at k × (1000 / frameRate)
// milliseconds after construction. Callbacks may arm and clear timers and
// request frames while they run. Not re-entrant: advancing from inside a
// callback is ignored.
class VirtualScheduler final : public Scheduler {
public:
    static constexpr double kDefaultFrameRate = 60;
    // 2024-01-01T00:00:00Z: a realistic wall clock, far from zero.
    static constexpr double kDefaultWallClockOriginMs = 1704067200000.0;

    explicit VirtualScheduler(double frameRateHz = kDefaultFrameRate);

    TimerId setTimeout(double ms, std::function<void()> fn) override;
    TimerId setInterval(double ms, std::function<void()> fn) override;
    void clearTimeout(TimerId id) override;
    TimerId requestAnimationFrame(std::function<void(double frameMs)> fn) override;
    void cancelAnimationFrame(TimerId id) override;

    double nowMs() const override { return wallOriginMs_ + elapsedMs_; }
    double monotonicMs() const override { return monotonicOriginMs_ + elapsedMs_; }

    // Where the clocks stand at the present virtual moment.
    void setWallClockMs(double epochMs) { wallOriginMs_ = epochMs - elapsedMs_; }
    void setMonotonicMs(double ms) { monotonicOriginMs_ = ms - elapsedMs_; }

    // Moves time forward by ms, running everything that falls due.
    void advance(double ms);
    // Moves time to the next display frame and runs it.
    void runFrame();
    void runFrames(int count);

    double frameIntervalMs() const { return frameIntervalMs_; }
    // Monotonic time of the next display frame.
    double nextFrameMs() const { return monotonicOriginMs_ + frameAt(framesRun_ + 1); }
    uint64_t framesRun() const { return framesRun_; }
    // Timeouts and intervals still armed, and frame callbacks still waiting.
    size_t pendingTimers() const { return timers_.size(); }
    size_t pendingFrameCallbacks() const { return frameCallbacks_.size(); }

    // Runs at every display frame before its callbacks, with the frame's
    // monotonic time; lock-step tests render audio up to the frame here.
    void setFrameHook(std::function<void(double frameMs)> hook) { frameHook_ = std::move(hook); }

private:
    struct Timer {
        double dueMs;      // elapsed time at which it runs
        uint64_t order;    // arming order, for timers due at the same moment
        double periodMs;   // 0 for a timeout
        std::shared_ptr<std::function<void()>> fn;
    };

    double frameAt(uint64_t k) const { return static_cast<double>(k) * frameIntervalMs_; }
    TimerId arm(double ms, double periodMs, std::function<void()> fn);
    // The timer due first at or before limitMs, or timers_.end().
    std::map<TimerId, Timer>::iterator nextDue(double limitMs);
    void runTimer(std::map<TimerId, Timer>::iterator it);
    void runDisplayFrame();

    double frameIntervalMs_;
    double elapsedMs_ = 0;
    double wallOriginMs_ = kDefaultWallClockOriginMs;
    double monotonicOriginMs_ = 0;
    uint64_t framesRun_ = 0;
    uint64_t nextId_ = 1;
    uint64_t nextOrder_ = 0;
    bool advancing_ = false;

    std::map<TimerId, Timer> timers_;
    std::map<TimerId, std::function<void(double)>> frameCallbacks_;
    // The callbacks of the frame now running, so a cancel reaches them too.
    std::map<TimerId, std::function<void(double)>> runningFrame_;
    std::function<void(double)> frameHook_;
};

}  // namespace lido
