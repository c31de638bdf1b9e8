#pragma once

#include <QObject>

#include <memory>
#include <unordered_map>

#include "host/FrameClock.h"
#include "time/Scheduler.h"

class QTimer;

namespace lido {

// The running application's Scheduler: timeouts and intervals on precise
// QTimers, the wall clock from the system clock, the monotonic clock from
// the steady clock, and display frames from a FrameClock at the primary
// screen's refresh rate. Lives on the UI thread and runs every callback
// there; use it from that thread only.
class QtScheduler final : public Scheduler {
public:
    static constexpr double kDefaultRefreshRateHz = 60;

    // Frames at the primary screen's refresh rate (60 Hz when unknown).
    QtScheduler();
    explicit QtScheduler(double refreshRateHz);
    ~QtScheduler() override;

    TimerId setTimeout(double ms, std::function<void()> fn) override;
    TimerId setInterval(double ms, std::function<void()> fn) override;
    void clearTimeout(TimerId id) override;
    TimerId requestAnimationFrame(std::function<void(double frameMs)> fn) override;
    void cancelAnimationFrame(TimerId id) override;

    double nowMs() const override;
    double monotonicMs() const override;

    double frameIntervalMs() const { return frames_.intervalMs(); }

    // The primary screen's refresh rate, or the default when there is no
    // screen or it reports none.
    static double primaryScreenRefreshRate();

private:
    struct Timer {
        QTimer* timer;
        bool repeating;
        std::shared_ptr<std::function<void()>> fn;
    };

    TimerId arm(int ms, bool repeating, std::function<void()> fn);
    void fire(TimerId id);

    QObject timerOwner_;
    std::unordered_map<TimerId, Timer> timers_;
    FrameClock frames_;
    TimerId nextId_ = 1;
};

}  // namespace lido
