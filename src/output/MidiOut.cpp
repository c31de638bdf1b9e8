/*
 * Turns the player's notes, pedal and expression into MIDI messages on one channel and hands them
 * to a sink function. A bitset of notes left on and the sustain flag track what the receiver
 * holds, so connect, setChannel, releaseHeld and panic can end exactly those notes first.
 * Expression steps go through a ThrottledValue, whose answer sends a step now, defers it to a
 * scheduler timeout, or drops it; announce resets that throttle and sends everything again
 * whenever the sink, channel, control or form changes.
 */
#include "output/MidiOut.h"

#include <algorithm>
#include <cmath>

namespace lido {

MidiOut::MidiOut(Scheduler& scheduler) : scheduler_(scheduler) {}

// The pending timeout captures `this`, so it is cleared before the object goes.
MidiOut::~MidiOut() { cancelTrailingSend(); }

void MidiOut::send(const MidiBytes& message) {
    if (sink_) sink_(message.data(), message.size);
}

void MidiOut::connect(Sink sink) {
    // The old sink hears its notes ended before it is replaced; with no sink there is nothing to
    // end.
    if (sink_) releaseHeld();
    cancelTrailingSend();
    sink_ = std::move(sink);
    announce();
}

void MidiOut::lose() {
    cancelTrailingSend();
    sink_ = nullptr;
    // Forgotten, not ended: there is nowhere to send note-offs.
    held_.reset();
    sustain_ = false;
    throttle_.forgetSent();
}

void MidiOut::resume(Sink sink) {
    // Sink, notes and throttle are first reset without sending, then the returned port gets
    // sustain off and All Notes Off for whatever it still holds.
    lose();
    sink_ = std::move(sink);
    send(controlChangeBytes(channel_, kSustainController, 0));
    send(controlChangeBytes(channel_, kAllNotesOffController, 0));
    announce();
}

void MidiOut::setChannel(int channel) {
    channel = std::clamp(channel, 1, kMidiChannels);
    if (channel == channel_) return;
    // Runs while `channel_` still names the old channel, so the note-offs reach it.
    releaseHeld();
    channel_ = channel;
    announce();
}

void MidiOut::setControl(ExpressionControl control) {
    if (control == control_) return;
    control_ = control;
    announce();
}

void MidiOut::setFine(bool fine) {
    if (fine == fine_) return;
    fine_ = fine;
    announce();
}

void MidiOut::noteOn(int note, double velocity) {
    if (!sink_ || note < 0 || note > 127) return;
    if (holds(note)) send(noteOffBytes(channel_, note));
    send(noteOnBytes(channel_, note, midiVelocity(velocity)));
    held_.set(static_cast<size_t>(note));
}

void MidiOut::noteOff(int note) {
    // holds also rejects notes outside 0-127, so the bitset is never indexed past its end.
    if (!holds(note)) return;
    held_.reset(static_cast<size_t>(note));
    send(noteOffBytes(channel_, note));
}

void MidiOut::setSustain(bool on) {
    if (!sink_ || on == sustain_) return;
    sustain_ = on;
    send(controlChangeBytes(channel_, kSustainController, on ? 127 : 0));
}

void MidiOut::setExpression(double expression) {
    // Stored even with no sink, so the next announce can send it.
    if (!std::isfinite(expression)) return;
    expression_ = expression;
    if (!sink_) return;
    const int step = expressionStep(expression, control_, fine_);
    switch (throttle_.offer(step, scheduler_.monotonicMs())) {
    case ThrottledValue<int>::Offer::SendNow:
        sendStep(step);
        break;
    case ThrottledValue<int>::Offer::Later:
        armTrailingSend();
        break;
    case ThrottledValue<int>::Offer::Unchanged:
        break;
    }
}

// Only the current channel gets single note-offs, since `held_` describes only that channel; the
// others get sustain off and All Notes Off.
void MidiOut::endNotes(int channel) {
    if (channel == channel_)
        for (int note = 0; note < 128; ++note)
            if (held_.test(static_cast<size_t>(note))) send(noteOffBytes(channel, note));
    send(controlChangeBytes(channel, kSustainController, 0));
    send(controlChangeBytes(channel, kAllNotesOffController, 0));
}

void MidiOut::releaseHeld() {
    endNotes(channel_);
    held_.reset();
    sustain_ = false;
}

void MidiOut::panic() {
    for (int channel = 1; channel <= kMidiChannels; ++channel) endNotes(channel);
    held_.reset();
    sustain_ = false;
}

void MidiOut::announce() {
    cancelTrailingSend();
    throttle_.forgetSent();
    if (!sink_) return;
    // The bend range goes out before any bend step, so the receiver reads the step at ±2
    // semitones.
    if (control_ == ExpressionControl::PitchBend) {
        MidiBytes range[6];
        for (size_t i = 0, n = pitchBendRangeMessages(channel_, range); i < n; ++i) send(range[i]);
    }
    if (!expression_) return;
    const int step = expressionStep(*expression_, control_, fine_);
    // Recorded as sent, so the next throttled interval counts from this send.
    throttle_.recordSent(step, scheduler_.monotonicMs());
    sendStep(step);
}

void MidiOut::sendStep(int step) {
    MidiBytes messages[2];
    for (size_t i = 0, n = expressionMessages(step, control_, fine_, channel_, messages); i < n; ++i) send(messages[i]);
}

void MidiOut::armTrailingSend() {
    if (trailing_) return;
    // The due time may already be past; the wait never goes below 0.
    const double wait = std::max(0.0, throttle_.dueMs() - scheduler_.monotonicMs());
    trailing_ = scheduler_.setTimeout(wait, [this] {
        // Cleared first so the callback can arm a new timeout; a value still pending but not yet
        // due arms it again.
        trailing_ = 0;
        if (const auto step = throttle_.takeDue(scheduler_.monotonicMs())) sendStep(*step);
        else if (throttle_.pending()) armTrailingSend();
    });
}

void MidiOut::cancelTrailingSend() {
    scheduler_.clearTimeout(trailing_);
    trailing_ = 0;
}

}  // namespace lido
