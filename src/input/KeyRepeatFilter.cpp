/*
 * Sorts presses into new and repeated by tracking held scan codes and the waiting release. A
 * paired release is held back until a matching press, another event or a 15 ms timer settles it.
 */
#include "input/KeyRepeatFilter.h"

#include <QKeyEvent>

#include <utility>

#include "input/KeyValue.h"

namespace lido {

PhysicalKey readPhysicalKey(const QKeyEvent& event) {
    PhysicalKey key;
    key.key = event.key();
    key.value = lowerCaseKeyValue(event);
    key.scanCode = event.nativeScanCode();
    key.timestamp = event.timestamp();
    key.autoRepeat = event.isAutoRepeat();
    return key;
}

KeyRepeatFilter::KeyRepeatFilter(Scheduler& scheduler, ReleaseHandler realRelease)
    : scheduler_(scheduler), realRelease_(std::move(realRelease)) {}

KeyRepeatFilter::~KeyRepeatFilter() {
    if (timer_) scheduler_.clearTimeout(timer_);
}

bool KeyRepeatFilter::press(const PhysicalKey& key) {
    if (waiting_) {
        // Same scan code and time stamp as the waiting release: the pair was one auto-repeat, so
        // neither half reaches the handler.
        if (waiting_->scanCode == key.scanCode && waiting_->timestamp == key.timestamp) {
            scheduler_.clearTimeout(std::exchange(timer_, 0));
            waiting_.reset();
            return true;
        }
        // Any other event settles the waiting release first, so the release is handled before this
        // press.
        settle();
    }
    if (key.autoRepeat) return true;
    // A key without a scan code cannot be tracked, so it always counts as a new press.
    if (key.scanCode == 0) return false;
    // The insert fails for a key that is already down, which makes this press a repeat.
    return !held_.insert(key.scanCode).second;
}

void KeyRepeatFilter::release(const PhysicalKey& key) {
    if (key.autoRepeat) return;
    settle();
    // Pairing needs both a scan code and a time stamp to match against; without them the release
    // is real at once.
    if (pairReleases_ && key.scanCode != 0 && key.timestamp != 0) {
        waiting_ = key;
        timer_ = scheduler_.setTimeout(kPairWindowMs, [this] {
            // timer_ is cleared first so settle does not cancel the timer that has already fired.
            timer_ = 0;
            settle();
        });
        return;
    }
    held_.erase(key.scanCode);
    realRelease_(key);
}

void KeyRepeatFilter::settle() {
    if (!waiting_) return;
    if (timer_) scheduler_.clearTimeout(std::exchange(timer_, 0));
    // waiting_ is emptied before the handler runs, so a handler that reaches the filter again
    // finds nothing waiting.
    const PhysicalKey key = *std::exchange(waiting_, std::nullopt);
    held_.erase(key.scanCode);
    realRelease_(key);
}

void KeyRepeatFilter::forgetHeldKeys() {
    settle();
    held_.clear();
}

}  // namespace lido
