#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "time/Scheduler.h"

namespace lido {

struct LoopEvent {
    enum class Type { NoteOn, NoteOff };
    int64_t time = 0;  // ms from the start of the loop
    Type type = Type::NoteOn;
    std::string note;
    double velocity = 0;    // 0 for note-offs
    double expression = 0;  // kept with the event; replay follows the live expression
};

struct LoopTrack {
    int64_t id = 0;  // wall-clock ms at creation
    std::string instrument;
    std::vector<LoopEvent> events;
    bool muted = false;
    double volume = 1;
    uint64_t serial = 0;  // stable identity while indices shift on deletion

    int noteOnCount() const;
};

// Records live note events as takes, one track per take, and replays every
// track together in a loop of fixed length. Time is the scheduler's wall
// clock in whole milliseconds; replay runs on one-shot timers.
class Looper {
public:
    enum class State { Idle, Recording, Playing };

    explicit Looper(Scheduler& scheduler);
    ~Looper();
    Looper(const Looper&) = delete;
    Looper& operator=(const Looper&) = delete;

    // Starts a take on a new track of that instrument kind, from any state.
    const LoopTrack& startRecording(const std::string& instrument);
    // Ends the running take and returns its track; null when no take runs
    // (or the take's track has been deleted meanwhile).
    const LoopTrack* stopRecording();
    void recordEvent(LoopEvent::Type type, const std::string& note, double velocity = 0.8, double expression = 0);

    void startPlayback();
    void stopPlayback();
    void toggleMute(int index);
    // Deleting the track of the running take ends that take: later events
    // are not recorded anywhere and the loop length is left as it was.
    void deleteTrack(int index);
    void clearAll();

    int64_t getPlaybackPosition() const;
    int64_t getLoopLength() const { return loopLength; }

    State state = State::Idle;
    std::vector<LoopTrack> tracks;
    int recordingTrackIdx = -1;
    int64_t startTime = 0;
    int64_t loopLength = 0;
    int64_t playbackStartTime = 0;

    // Set by the controller once audio has started.
    std::function<void(const std::string& note, double velocity, const std::string& instrument)> onNoteOn;
    std::function<void(const std::string& note, const std::string& instrument)> onNoteOff;

    // Timers of the running playback that have not fired yet.
    size_t pendingTimers() const { return playbackTimers_.size(); }

private:
    int64_t now() const;
    void scheduleIteration();
    void armTimer(double ms, std::function<void()> fn);
    const LoopTrack* trackBySerial(uint64_t serial) const;

    Scheduler& scheduler_;
    std::set<Scheduler::TimerId> playbackTimers_;
    uint64_t nextSerial_ = 1;
};

}  // namespace lido
