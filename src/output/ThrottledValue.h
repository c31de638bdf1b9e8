#pragma once

#include <optional>

namespace lido {

// Keeps a stream of values to at most one send per interval, and sends only
// what differs from the last value sent; the latest value is always sent in
// the end. The owner asks `offer` for each new value and, when told Later,
// arms a timer for `dueMs` that calls `takeDue`. No clock or timer of its
// own: times are given in milliseconds on any steady clock.
template <class T>
class ThrottledValue {
public:
    enum class Offer {
        SendNow,    // send it now; it is recorded as sent
        Later,      // hold on: a send is due at dueMs()
        Unchanged,  // it is what was last sent (any pending value is dropped)
    };

    // Clocks in floating-point milliseconds land a timer a hair before the
    // moment it was armed for; a microsecond early counts as on time.
    static constexpr double kSlackMs = 1e-3;

    explicit ThrottledValue(double intervalMs) : intervalMs_(intervalMs) {}

    Offer offer(const T& value, double nowMs) {
        if (sent_ && *sent_ == value) {
            pending_.reset();
            return Offer::Unchanged;
        }
        if (!lastSendMs_ || nowMs + kSlackMs >= *lastSendMs_ + intervalMs_) {
            record(value, nowMs);
            return Offer::SendNow;
        }
        pending_ = value;
        return Offer::Later;
    }

    // When the value held back may go.
    double dueMs() const { return lastSendMs_ ? *lastSendMs_ + intervalMs_ : 0; }
    bool pending() const { return pending_.has_value(); }

    // The value held back, to send now, if there is one and its time has
    // come (a timer that runs early gets nothing and is armed again).
    std::optional<T> takeDue(double nowMs) {
        if (!pending_ || nowMs + kSlackMs < dueMs()) return std::nullopt;
        const T value = *pending_;
        record(value, nowMs);
        return value;
    }

    // A value sent outside `offer` (to a new destination), now.
    void recordSent(const T& value, double nowMs) { record(value, nowMs); }
    // Nothing has reached the destination yet: the next value goes in full.
    // The interval still counts from the last send.
    void forgetSent() {
        sent_.reset();
        pending_.reset();
    }

private:
    void record(const T& value, double nowMs) {
        sent_ = value;
        pending_.reset();
        lastSendMs_ = nowMs;
    }

    double intervalMs_;
    std::optional<T> sent_;
    std::optional<T> pending_;
    std::optional<double> lastSendMs_;
};

}  // namespace lido
