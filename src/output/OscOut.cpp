/*
 * Turns expression, lid-angle and note calls into liblo UDP messages, paced by the scheduler's
 * timers. Each of the two float values goes through its own ThrottledValue: offer either sends at
 * once or leaves a value pending, and armValue keeps one timer per value that sends the value once
 * it is due. Notes wait in notes_, and a single notesTimer_ drains them one per kIntervalMs,
 * counted from lastNoteMs_. Nothing is sent until setTarget succeeds, and clearTarget cancels
 * every timer before it frees the address. Failed sends are counted in failed_ and logged once per
 * run of failures.
 */
#include "output/OscOut.h"

#include <lo/lo.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lido {
namespace {

// Accepts only literal IPv4 or IPv6 text, so liblo is never handed a host name to resolve. The
// buffer is sized for the larger in6_addr so that either inet_pton call can write into it.
bool numericAddress(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

OscOut::OscOut(Scheduler& scheduler) : scheduler_(scheduler) {}

OscOut::~OscOut() { clearTarget(); }

// clearTarget runs first, so a call that fails still leaves no target, and any waiting notes and
// pending values are gone.
bool OscOut::setTarget(const std::string& numericHost, int port, std::string& error) {
    clearTarget();
    if (!numericAddress(numericHost)) {
        error = "\"" + numericHost + "\" is not a numeric address";
        return false;
    }
    if (port < 1 || port > 65535) {
        error = "port " + std::to_string(port) + " is not from 1 to 65535";
        return false;
    }
    const std::string portText = std::to_string(port);
    target_ = lo_address_new_with_proto(LO_UDP, numericHost.c_str(), portText.c_str());
    if (!target_) {
        error = "liblo refused the address";
        return false;
    }
    targetText_ = (numericHost.find(':') != std::string::npos ? "[" + numericHost + "]" : numericHost) + ":" + portText;
    return true;
}

// After forgetSent, the next value goes out in full even if it equals one sent to the old target.
// Resetting failing_ means the first failure on a new target is logged again.
void OscOut::clearTarget() {
    cancelTimers();
    notes_.clear();
    expression_.throttle.forgetSent();
    lid_.throttle.forgetSent();
    if (target_) lo_address_free(target_);
    target_ = nullptr;
    failing_ = false;
}

// Zeroing each id is what lets armValue and armNotes arm a timer again later.
void OscOut::cancelTimers() {
    for (Value* v : {&expression_, &lid_}) {
        scheduler_.clearTimeout(v->timer);
        v->timer = 0;
    }
    scheduler_.clearTimeout(notesTimer_);
    notesTimer_ = 0;
}

void OscOut::sendExpression(double expression) {
    // Non-finite input is ignored rather than clamped. Finite input is clamped into 0 to 1, so 1.7
    // goes out as 1.
    if (std::isfinite(expression)) offer(expression_, static_cast<float>(std::clamp(expression, 0.0, 1.0)));
}

void OscOut::sendLidAngle(double degrees) {
    if (std::isfinite(degrees)) offer(lid_, static_cast<float>(degrees));
}

// On SendNow the value is sent at once, on Later a timer is armed, and on Unchanged nothing is
// sent. Without a target, nothing is recorded at all.
void OscOut::offer(Value& value, float x) {
    if (!target_) return;
    using Offer = ThrottledValue<float>::Offer;
    const Offer offer = value.throttle.offer(x, scheduler_.monotonicMs());
    if (offer == Offer::SendNow) sendFloat(value.path, x);
    if (offer == Offer::Later) armValue(value);
}

// At most one timer runs per value. A value offered while the timer waits replaces the pending
// one, and the timer sends the latest. The callback clears the id first so that it can arm again.
// A timer that lands early gets nothing from takeDue while a value is still pending, so it arms
// again for the rest of the wait.
void OscOut::armValue(Value& value) {
    if (value.timer) return;
    Value* v = &value;
    const double wait = std::max(0.0, value.throttle.dueMs() - scheduler_.monotonicMs());
    value.timer = scheduler_.setTimeout(wait, [this, v] {
        v->timer = 0;
        if (const auto due = v->throttle.takeDue(scheduler_.monotonicMs())) sendFloat(v->path, *due);
        else if (v->throttle.pending()) armValue(*v);
    });
}

// A NaN velocity becomes 0. A note goes at once only when none is waiting, so notes keep their
// order. With kIntervalMs 2, notes at 0, 0.5 and 1 ms leave at 0, about 2 and about 4 ms.
void OscOut::sendNote(const std::string& name, int number, double velocity) {
    if (!target_) return;
    Note note{name, number, static_cast<float>(std::clamp(std::isfinite(velocity) ? velocity : 0.0, 0.0, 1.0))};
    const double now = scheduler_.monotonicMs();
    if (notes_.empty() && noteSlotOpen(now)) {
        lastNoteMs_ = now;
        sendNoteNow(note);
        return;
    }
    // Past kMostWaitingNotes a note is dropped and counted. droppedNotes_ is never reset, so only
    // the first drop in this object's life is logged.
    if (notes_.size() >= kMostWaitingNotes) {
        if (droppedNotes_++ == 0)
            std::fprintf(stderr, "OSC out: notes come faster than one per %g ms; some were not sent\n", kIntervalMs);
        return;
    }
    notes_.push_back(std::move(note));
    armNotes();
}

// Uses the same slack as ThrottledValue, so a timer that lands a microsecond early still counts as
// on time.
bool OscOut::noteSlotOpen(double nowMs) const {
    return !lastNoteMs_ || nowMs + ThrottledValue<float>::kSlackMs >= *lastNoteMs_ + kIntervalMs;
}

void OscOut::armNotes() {
    if (notesTimer_ || notes_.empty()) return;
    // With no note sent yet, the wait is 0; otherwise it is the rest of the interval since the
    // last note. Each callback sends at most one note and arms again while any remain.
    const double wait = lastNoteMs_ ? std::max(0.0, *lastNoteMs_ + kIntervalMs - scheduler_.monotonicMs()) : 0.0;
    notesTimer_ = scheduler_.setTimeout(wait, [this] {
        notesTimer_ = 0;
        const double now = scheduler_.monotonicMs();
        if (!notes_.empty() && noteSlotOpen(now)) {
            lastNoteMs_ = now;
            const Note note = std::move(notes_.front());
            notes_.pop_front();
            sendNoteNow(note);
        }
        armNotes();
    });
}

void OscOut::sendFloat(const char* path, float x) {
    lo_message message = lo_message_new();
    lo_message_add_float(message, x);
    reportSend(lo_send_message(target_, path, message));
    lo_message_free(message);
}

void OscOut::sendNoteNow(const Note& note) {
    lo_message message = lo_message_new();
    lo_message_add_string(message, note.name.c_str());
    lo_message_add_int32(message, note.number);
    lo_message_add_float(message, note.velocity);
    reportSend(lo_send_message(target_, kNotePath, message));
    lo_message_free(message);
}

// A negative result from lo_send_message counts as a failure; any success ends the run of
// failures.
void OscOut::reportSend(int result) {
    if (result >= 0) {
        failing_ = false;
        return;
    }
    ++failed_;
    // Once per run of failures: a listener that is not there yet is common.
    if (!failing_)
        std::fprintf(stderr, "OSC out: cannot send to %s: %s\n", targetText_.c_str(), lo_address_errstr(target_));
    failing_ = true;
}

}  // namespace lido
