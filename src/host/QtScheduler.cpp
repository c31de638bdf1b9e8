#include "host/QtScheduler.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <climits>
#include <cmath>

namespace lido {

namespace {

double steadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// QTimer counts whole milliseconds; rounding up keeps a timer from running
// before the time it was asked for.
int timerMs(double ms) {
    if (!(ms > 0)) return 0;
    return ms >= INT_MAX ? INT_MAX : static_cast<int>(std::ceil(ms));
}

// A zero interval would run the callback on every turn of the event loop.
constexpr int kMinIntervalMs = 1;

}  // namespace

double QtScheduler::primaryScreenRefreshRate() {
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    const double hz = screen ? screen->refreshRate() : 0;
    // Outside this range the screen's figure is not a refresh rate.
    return hz >= 1 && hz <= 1000 ? hz : kDefaultRefreshRateHz;
}

QtScheduler::QtScheduler() : QtScheduler(primaryScreenRefreshRate()) {}

QtScheduler::QtScheduler(double refreshRateHz)
    : frames_(refreshRateHz > 0 ? refreshRateHz : kDefaultRefreshRateHz, steadyMs) {}

QtScheduler::~QtScheduler() = default;

Scheduler::TimerId QtScheduler::arm(int ms, bool repeating, std::function<void()> fn) {
    const TimerId id = nextId_++;
    auto* timer = new QTimer(&timerOwner_);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeating);
    QObject::connect(timer, &QTimer::timeout, [this, id] { fire(id); });
    timers_[id] = Timer{timer, repeating, std::make_shared<std::function<void()>>(std::move(fn))};
    timer->start(ms);
    return id;
}

void QtScheduler::fire(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // The callback may clear its own timer; it runs from its own reference
    // so that cannot destroy it mid-call, and the QTimer, whose signal is
    // being emitted, goes later.
    auto fn = it->second.fn;
    if (!it->second.repeating) {
        it->second.timer->deleteLater();
        timers_.erase(it);
    }
    (*fn)();
}

Scheduler::TimerId QtScheduler::setTimeout(double ms, std::function<void()> fn) {
    return arm(timerMs(ms), false, std::move(fn));
}

Scheduler::TimerId QtScheduler::setInterval(double ms, std::function<void()> fn) {
    return arm(std::max(timerMs(ms), kMinIntervalMs), true, std::move(fn));
}

void QtScheduler::clearTimeout(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second.timer->stop();
    it->second.timer->deleteLater();
    timers_.erase(it);
}

Scheduler::TimerId QtScheduler::requestAnimationFrame(std::function<void(double)> fn) {
    const TimerId id = nextId_++;
    frames_.request(id, std::move(fn));
    return id;
}

void QtScheduler::cancelAnimationFrame(TimerId id) { frames_.cancel(id); }

double QtScheduler::nowMs() const {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

double QtScheduler::monotonicMs() const { return steadyMs(); }

}  // namespace lido
