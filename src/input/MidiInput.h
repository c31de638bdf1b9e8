#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/MidiBackend.h"
#include "input/MidiInbox.h"
#include "time/Scheduler.h"

namespace lido {

// MIDI input from every port: asks the backend for access, opens each input
// port, opens ports that appear later and forgets those that go (the port
// list is read once a second), and hands every message to the UI thread.
// Writes the console lines and the status paragraphs of MIDI connection.
class MidiInput {
public:
    // Each message with the milliseconds since it arrived.
    using MessageHandler = std::function<void(const uint8_t* bytes, size_t size, double ageMs)>;
    using StatusHandler = std::function<void(const QString& paragraph)>;

    static constexpr double kPortPollMs = 1000;

    // A null backend means the system has no MIDI.
    MidiInput(Scheduler& scheduler, std::unique_ptr<MidiBackend> backend, MessageHandler onMessage,
              StatusHandler showStatus);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    void start();
    // Input ports present, in the order they were found.
    const std::vector<std::string>& ports() const { return ports_; }

    static QString connectedText(size_t count);
    static QString disconnectedText();

private:
    void poll();
    void attach(const std::string& port);

    Scheduler& scheduler_;
    MidiInbox inbox_;
    std::unique_ptr<MidiBackend> backend_;
    StatusHandler showStatus_;
    std::vector<std::string> ports_;
    Scheduler::TimerId pollTimer_ = 0;
};

}  // namespace lido
