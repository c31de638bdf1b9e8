#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "output/ThrottledValue.h"
#include "time/Scheduler.h"

typedef void* lo_address;

namespace lido {

// The expression, the lid angle and the notes as OSC messages over UDP, for
// patching environments:
//   /lidophone/expression f   the expression, 0 to 1
//   /lidophone/lid f          the lid angle in degrees
//   /lidophone/note sif       note name, MIDI number, velocity 0 to 1 (0: off)
// Each address carries at most one message per kIntervalMs. The expression
// and the angle send only a change, the latest value always last; notes are
// never merged or dropped but wait their turn (up to kMostWaitingNotes).
// The target is a numeric address: resolving a host name is the caller's
// business, done once, off the sending path.
class OscOut {
public:
    static constexpr double kIntervalMs = 2;
    static constexpr size_t kMostWaitingNotes = 1024;
    static constexpr const char* kExpressionPath = "/lidophone/expression";
    static constexpr const char* kLidPath = "/lidophone/lid";
    static constexpr const char* kNotePath = "/lidophone/note";

    explicit OscOut(Scheduler& scheduler);
    ~OscOut();
    OscOut(const OscOut&) = delete;
    OscOut& operator=(const OscOut&) = delete;

    // Sends to `numericHost` (an IPv4 or IPv6 address) at `port` from now
    // on. False, with the reason, when that is no address to send to.
    bool setTarget(const std::string& numericHost, int port, std::string& error);
    // Stops sending; what waits is dropped.
    void clearTarget();
    bool hasTarget() const { return target_ != nullptr; }

    void sendExpression(double expression);
    void sendLidAngle(double degrees);
    void sendNote(const std::string& name, int number, double velocity);

    uint64_t failedSends() const { return failed_; }

private:
    struct Note {
        std::string name;
        int number;
        float velocity;
    };
    struct Value {
        const char* path;
        ThrottledValue<float> throttle{kIntervalMs};
        Scheduler::TimerId timer = 0;
    };

    void offer(Value& value, float x);
    void armValue(Value& value);
    void sendFloat(const char* path, float x);
    void sendNoteNow(const Note& note);
    void armNotes();
    bool noteSlotOpen(double nowMs) const;
    void reportSend(int result);
    void cancelTimers();

    Scheduler& scheduler_;
    lo_address target_ = nullptr;
    std::string targetText_;
    Value expression_{kExpressionPath};
    Value lid_{kLidPath};
    std::deque<Note> notes_;
    std::optional<double> lastNoteMs_;
    Scheduler::TimerId notesTimer_ = 0;
    uint64_t failed_ = 0;
    bool failing_ = false;
    uint64_t droppedNotes_ = 0;
};

}  // namespace lido
