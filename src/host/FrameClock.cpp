/*
 * Keeps the frame grid running: request stores callbacks by id and arms the timer only when it is
 * idle. arm aims at the next grid point after both now and the last tick. tick runs every stored
 * callback with that grid time, then rearms only if callbacks requested new frames meanwhile.
 */
#include "host/FrameClock.h"

#include <algorithm>
#include <cmath>

namespace lido {

FrameClock::FrameClock(double refreshRateHz, std::function<double()> monotonicMs)
    : monotonicMs_(std::move(monotonicMs)), intervalMs_(1000.0 / refreshRateHz), originMs_(monotonicMs_()) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
}

void FrameClock::request(uint64_t id, Callback fn) {
    pending_[id] = std::move(fn);
    if (!timer_.isActive()) arm();
}

void FrameClock::cancel(uint64_t id) {
    pending_.erase(id);
    running_.erase(id);
    if (pending_.empty()) timer_.stop();
}

void FrameClock::arm() {
    const double now = monotonicMs_();
    const auto current = static_cast<int64_t>(std::floor((now - originMs_) / intervalMs_));
    // Never a frame already ticked: if the frame now falls in is 5 and 5 has ticked, the target is
    // 6.
    armedFrame_ = std::max(current, lastFrame_) + 1;
    const double delayMs = originMs_ + static_cast<double>(armedFrame_) * intervalMs_ - now;
    // Rounded up: a tick never comes before its grid point.
    timer_.start(static_cast<int>(std::ceil(std::max(delayMs, 0.0))));
}

void FrameClock::tick() {
    const double now = monotonicMs_();
    const auto current = static_cast<int64_t>(std::floor((now - originMs_) / intervalMs_));
    // A late timer takes the grid point now falls in; armedFrame_ guards against floor landing one
    // frame short.
    lastFrame_ = std::max(current, armedFrame_);
    const double frameMs = originMs_ + static_cast<double>(lastFrame_) * intervalMs_;

    running_ = std::move(pending_);
    // The moved-from map is cleared so it starts empty for requests made by the callbacks below.
    pending_.clear();
    while (!running_.empty()) {
        auto it = running_.begin();
        Callback fn = std::move(it->second);
        running_.erase(it);
        fn(frameMs);
    }
    if (!pending_.empty() && !timer_.isActive()) arm();
}

}  // namespace lido
