#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "output/ExpressionControl.h"
#include "output/MidiBytes.h"
#include "output/ThrottledValue.h"
#include "time/Scheduler.h"

namespace lido {

// What Lidophone sends to a MIDI output on one channel: the notes played,
// the sustain pedal, and the expression as the chosen controller, sent only
// when its step changes and at most once per kExpressionIntervalMs, the
// latest step always sent in the end. It remembers the notes it has left
// on, so that none is left hanging: switching the channel or the port ends
// them (note-offs, sustain off, then All Notes Off on the channel) before
// anything goes elsewhere. Runs on one thread; times and the trailing send
// come from the scheduler.
class MidiOut {
public:
    // Where the bytes of each message go: an open port.
    using Sink = std::function<void(const uint8_t* bytes, size_t size)>;

    static constexpr double kExpressionIntervalMs = 2;

    explicit MidiOut(Scheduler& scheduler);
    ~MidiOut();
    MidiOut(const MidiOut&) = delete;
    MidiOut& operator=(const MidiOut&) = delete;

    // Sends to `sink` from now on; an empty one sends nowhere. The notes
    // left on the previous sink are ended there first. The new sink gets
    // the expression at once (and, for the pitch bend, the bend range).
    void connect(Sink sink);
    // The port went away: its notes are forgotten, nothing is sent.
    void lose();
    // The port that went away is back: it may hold notes from before, so
    // it gets sustain off and All Notes Off first, then the expression.
    void resume(Sink sink);
    bool connected() const { return static_cast<bool>(sink_); }

    // 1-16. A change ends the notes left on the old channel.
    void setChannel(int channel);
    int channel() const { return channel_; }
    void setControl(ExpressionControl control);
    ExpressionControl control() const { return control_; }
    // The 14-bit form, where the control has one.
    void setFine(bool fine);
    bool fine() const { return fine_; }

    // A note already on is ended before it starts again, so the receiver
    // never holds two of it.
    void noteOn(int note, double velocity);
    // Sent only for a note this output left on.
    void noteOff(int note);
    // CC 64 at 127 or 0, when it changes.
    void setSustain(bool on);
    void setExpression(double expression);

    // Note-offs for the notes left on, sustain off, then All Notes Off, on
    // the channel.
    void releaseHeld();
    // The same on all 16 channels.
    void panic();

    bool holds(int note) const { return note >= 0 && note < 128 && held_.test(static_cast<size_t>(note)); }
    size_t heldCount() const { return held_.count(); }

private:
    void send(const MidiBytes& message);
    void endNotes(int channel);
    // The current expression in full, as if nothing had been sent.
    void announce();
    void sendStep(int step);
    void armTrailingSend();
    void cancelTrailingSend();

    Scheduler& scheduler_;
    Sink sink_;
    int channel_ = 1;
    ExpressionControl control_ = ExpressionControl::Cc1;
    bool fine_ = false;
    std::bitset<128> held_;
    bool sustain_ = false;
    std::optional<double> expression_;
    ThrottledValue<int> throttle_{kExpressionIntervalMs};
    Scheduler::TimerId trailing_ = 0;
};

}  // namespace lido
