#pragma once

#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>

namespace lido {

// The display-frame clock: frames fall on a fixed grid at the refresh rate,
// frame k at originMs + k × intervalMs on the monotonic clock. One precise
// timer on the UI thread wakes for the next grid point while callbacks are
// waiting and sleeps otherwise. A frame that falls due while the thread is
// busy is dropped, as a display drops a missed vsync; the next tick carries
// the latest grid time.
class FrameClock {
public:
    using Callback = std::function<void(double frameMs)>;

    FrameClock(double refreshRateHz, std::function<double()> monotonicMs);

    // Runs fn at the next tick with that frame's time. Callbacks requested
    // while a tick runs wait for the following one.
    void request(uint64_t id, Callback fn);
    void cancel(uint64_t id);

    double intervalMs() const { return intervalMs_; }

private:
    void arm();
    void tick();

    std::function<double()> monotonicMs_;
    double intervalMs_;
    double originMs_;
    int64_t lastFrame_ = 0;  // grid index of the last tick
    int64_t armedFrame_ = 0;
    QTimer timer_;
    std::map<uint64_t, Callback> pending_;
    // The callbacks of the tick now running, so a cancel reaches them too.
    std::map<uint64_t, Callback> running_;
};

}  // namespace lido
