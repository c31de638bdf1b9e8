/*
 * Turns each published angle into a 0-127 controller value and sends it as a control change on a
 * virtual MIDI port, paced by a ThrottledValue on a millisecond clock. publish records the latest
 * value and offers it; the throttle answers send now, later, or not at all. A single-shot timer
 * sends a held value once it falls due. A second timer checks the port once a second and, when the
 * port comes back, offers the latest value again.
 */
#include "LidMidiPublisher.h"

#include <cmath>
#include <cstdio>

#include "input/LidExpression.h"
#include "output/MidiBytes.h"

namespace bridge {

LidMidiPublisher::LidMidiPublisher(int controller, int channel, std::unique_ptr<lido::MidiOutPorts> ports)
    : controller_(controller), channel_(channel), ports_(std::move(ports)) {
    clock_.start();
    trailing_.setSingleShot(true);
    trailing_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&trailing_, &QTimer::timeout, [this] {
        // A value that has fallen due is sent; one still held but not yet due is polled for again
        // 1 ms later.
        if (const auto value = throttle_.takeDue(double(clock_.nsecsElapsed()) / 1e6)) send(*value);
        else if (throttle_.pending()) trailing_.start(1);
    });
    std::string error;
    // A failed open does not stop the publisher; the once-a-second check is what reports the port
    // appearing later.
    if (ports_->open(lido::MidiOutPorts::kVirtual, error)) {
        std::printf("lidophone-bridge: the lid is MIDI controller %d on channel %d of the port \"%s\"\n", controller_,
                    channel_, kPortName);
    } else {
        std::fprintf(stderr, "lidophone-bridge: no MIDI port yet (%s); \"%s\" opens when a JACK server or an ALSA "
                     "sequencer is there\n", error.c_str(), kPortName);
    }
    std::fflush(stdout);
    looking_.setInterval(1000);
    QObject::connect(&looking_, &QTimer::timeout, [this] { look(); });
    looking_.start();
}

// The port is closed before ports_ itself is destroyed.
LidMidiPublisher::~LidMidiPublisher() { ports_->close(); }

void LidMidiPublisher::publish(double degrees) {
    // The expression, from 0 to 1, is scaled and rounded: 0.5 gives lround(63.5) = 64.
    const int value = static_cast<int>(std::lround(lido::lidExpressionForAngle(degrees) * 127));
    latest_ = value;
    offer(value);
}

void LidMidiPublisher::offer(int value) {
    using Offer = lido::ThrottledValue<int>::Offer;
    const double now = double(clock_.nsecsElapsed()) / 1e6;
    switch (throttle_.offer(value, now)) {
    case Offer::SendNow:
        send(value);
        break;
    case Offer::Later:
        // Only one trailing timer runs at a time; its delay is rounded up so it never fires before
        // dueMs, and it is never negative.
        if (!trailing_.isActive()) trailing_.start(int(std::ceil(std::max(0.0, throttle_.dueMs() - now))));
        break;
    case Offer::Unchanged:
        break;
    }
}

void LidMidiPublisher::send(int value) {
    const lido::MidiBytes message = lido::controlChangeBytes(channel_, controller_, value);
    ports_->send(message.data(), message.size);
}

void LidMidiPublisher::look() {
    switch (ports_->check()) {
    case lido::MidiOutPorts::Change::Returned:
        std::printf("lidophone-bridge: the lid is MIDI controller %d on channel %d of the port \"%s\"\n", controller_,
                    channel_, kPortName);
        std::fflush(stdout);
        // The new port starts from where the lid stands.
        throttle_.forgetSent();
        // latest_ stays -1 until the first angle, so a returning port gets nothing before any
        // angle has been published.
        if (latest_ >= 0) offer(latest_);
        break;
    case lido::MidiOutPorts::Change::Lost:
        std::fprintf(stderr, "lidophone-bridge: the MIDI port \"%s\" went away; it opens again when it can\n", kPortName);
        break;
    case lido::MidiOutPorts::Change::None:
        break;
    }
}

}  // namespace bridge
