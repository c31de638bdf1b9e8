#include "time/VirtualScheduler.h"

#include <algorithm>
#include <cstdio>

namespace lido {

namespace {
// Sums of 1000/60 drift by an ulp or two from the frame times computed by
// multiplication; a frame this close to the target still belongs to it.
constexpr double kTimeSlackMs = 1e-6;
// An interval shorter than this would never let time move on.
constexpr double kMinIntervalMs = 1;
}  // namespace

VirtualScheduler::VirtualScheduler(double frameRateHz)
    : frameIntervalMs_(1000.0 / (frameRateHz > 0 ? frameRateHz : kDefaultFrameRate)) {}

Scheduler::TimerId VirtualScheduler::arm(double ms, double periodMs, std::function<void()> fn) {
    const TimerId id = nextId_++;
    timers_[id] = Timer{elapsedMs_ + std::max(ms, 0.0), nextOrder_++, periodMs,
                        std::make_shared<std::function<void()>>(std::move(fn))};
    return id;
}

Scheduler::TimerId VirtualScheduler::setTimeout(double ms, std::function<void()> fn) {
    return arm(ms, 0, std::move(fn));
}

Scheduler::TimerId VirtualScheduler::setInterval(double ms, std::function<void()> fn) {
    const double period = std::max(ms, kMinIntervalMs);
    return arm(period, period, std::move(fn));
}

void VirtualScheduler::clearTimeout(TimerId id) { timers_.erase(id); }

Scheduler::TimerId VirtualScheduler::requestAnimationFrame(std::function<void(double)> fn) {
    const TimerId id = nextId_++;
    frameCallbacks_[id] = std::move(fn);
    return id;
}

void VirtualScheduler::cancelAnimationFrame(TimerId id) {
    frameCallbacks_.erase(id);
    runningFrame_.erase(id);
}

std::map<Scheduler::TimerId, VirtualScheduler::Timer>::iterator VirtualScheduler::nextDue(double limitMs) {
    auto best = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        const Timer& t = it->second;
        if (t.dueMs > limitMs + kTimeSlackMs) continue;
        if (best == timers_.end() || t.dueMs < best->second.dueMs ||
            (t.dueMs == best->second.dueMs && t.order < best->second.order))
            best = it;
    }
    return best;
}

void VirtualScheduler::runTimer(std::map<TimerId, Timer>::iterator it) {
    Timer& timer = it->second;
    elapsedMs_ = std::max(elapsedMs_, timer.dueMs);
    // The callback may clear or re-arm timers, this one included; it runs
    // from its own reference so clearing itself cannot destroy it mid-call.
    auto fn = timer.fn;
    if (timer.periodMs > 0) {
        timer.dueMs += timer.periodMs;
        timer.order = nextOrder_++;
    } else {
        timers_.erase(it);
    }
    (*fn)();
}

void VirtualScheduler::runDisplayFrame() {
    ++framesRun_;
    elapsedMs_ = std::max(elapsedMs_, frameAt(framesRun_));
    const double frameMs = monotonicMs();
    if (frameHook_) frameHook_(frameMs);
    // Callbacks requested from here on wait for the next frame.
    runningFrame_ = std::move(frameCallbacks_);
    frameCallbacks_.clear();
    while (!runningFrame_.empty()) {
        auto it = runningFrame_.begin();
        auto fn = std::move(it->second);
        runningFrame_.erase(it);
        fn(frameMs);
    }
}

void VirtualScheduler::advance(double ms) {
    if (advancing_) {
        std::fprintf(stderr, "VirtualScheduler: advance from inside a callback ignored\n");
        return;
    }
    advancing_ = true;
    const double target = elapsedMs_ + std::max(ms, 0.0);
    for (;;) {
        const double frame = frameAt(framesRun_ + 1);
        auto timer = nextDue(std::min(target, frame));
        if (timer != timers_.end()) {
            runTimer(timer);
        } else if (frame <= target + kTimeSlackMs) {
            runDisplayFrame();
        } else {
            break;
        }
    }
    elapsedMs_ = std::max(elapsedMs_, target);
    advancing_ = false;
}

void VirtualScheduler::runFrame() { advance(frameAt(framesRun_ + 1) - elapsedMs_); }

void VirtualScheduler::runFrames(int count) {
    for (int i = 0; i < count; ++i) runFrame();
}

}  // namespace lido
