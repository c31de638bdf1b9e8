#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

#include "output/MidiOutPorts.h"
#include "output/ThrottledValue.h"

namespace bridge {

// The lid as a MIDI controller of its own, for a DAW with nothing else
// running: each angle becomes Lidophone's expression (the same mapping the
// application uses) and goes out as controller `controller` on `channel`,
// 0-127, only when that value changes and at most once per 2 ms, the last
// value always sent, on the virtual port "Lidophone Lid" (ALSA and JACK).
// A machine with neither yet is told once on stderr, and the port opens
// when one appears (it is looked for once a second).
class LidMidiPublisher {
public:
    static constexpr const char* kPortName = "Lidophone Lid";
    static constexpr double kIntervalMs = 2;

    LidMidiPublisher(int controller, int channel, std::unique_ptr<lido::MidiOutPorts> ports);
    ~LidMidiPublisher();

    void publish(double degrees);

private:
    void offer(int value);
    void send(int value);
    void look();

    int controller_;
    int channel_;
    std::unique_ptr<lido::MidiOutPorts> ports_;
    lido::ThrottledValue<int> throttle_{kIntervalMs};
    QElapsedTimer clock_;
    QTimer trailing_;
    QTimer looking_;
    int latest_ = -1;
};

}  // namespace bridge
