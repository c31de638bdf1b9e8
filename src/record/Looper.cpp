/*
 * Keeps the takes as a vector of tracks sharing one loop length, which the first take to end
 * fixes. Event times are milliseconds since the take began, folded into the loop once its length
 * is known. Playback arms a one-shot timer per event of each unmuted track, plus one at the loop's
 * length that arms the next pass. Every timer id is kept until it fires, so stopPlayback can
 * cancel them all. Callbacks find their track by serial, since deletion shifts indices.
 */
#include "record/Looper.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace lido {

int LoopTrack::noteOnCount() const {
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [](const LoopEvent& e) { return e.type == LoopEvent::Type::NoteOn; }));
}

Looper::Looper(Scheduler& scheduler) : scheduler_(scheduler) {}

Looper::~Looper() { stopPlayback(); }

// Floored to whole milliseconds, so a scheduler time of 1234.9 gives 1234.
int64_t Looper::now() const { return static_cast<int64_t>(std::floor(scheduler_.nowMs())); }

const LoopTrack& Looper::startRecording(const std::string& instrument) {
    // Cancels the pending playback timers before the new take begins.
    stopPlayback();
    LoopTrack track;
    track.id = now();
    track.instrument = instrument;
    track.serial = nextSerial_++;
    tracks.push_back(std::move(track));
    recordingTrackIdx = static_cast<int>(tracks.size()) - 1;
    state = State::Recording;
    startTime = now();
    return tracks.back();
}

void Looper::recordEvent(LoopEvent::Type type, const std::string& note, double velocity, double expression) {
    if (state != State::Recording || recordingTrackIdx < 0 || recordingTrackIdx >= static_cast<int>(tracks.size()))
        return;
    const int64_t elapsed = now() - startTime;
    // Before the first take ends, loopLength is 0 and times stay raw. Later takes fold by the loop
    // length, taken as at least 100 ms: with a 2000 ms loop, an event 2500 ms in is stored at 500.
    const int64_t time = loopLength == 0 ? elapsed : elapsed % std::max<int64_t>(loopLength, 100);
    tracks[static_cast<size_t>(recordingTrackIdx)].events.push_back({time, type, note, velocity, expression});
}

const LoopTrack* Looper::stopRecording() {
    if (state != State::Recording) return nullptr;
    const int64_t duration = now() - startTime;
    // Only the first finished take sets the length, and a 40 ms take still gives 100.
    if (loopLength == 0) loopLength = std::max<int64_t>(duration, 100);
    const int index = recordingTrackIdx;
    state = State::Idle;
    recordingTrackIdx = -1;
    return index >= 0 && index < static_cast<int>(tracks.size()) ? &tracks[static_cast<size_t>(index)] : nullptr;
}

void Looper::startPlayback() {
    // Nothing starts with no tracks, or while no take has set the length yet (it is still 0).
    if (tracks.empty() || loopLength < 50) return;
    stopPlayback();
    state = State::Playing;  // a later take running now ends where it is
    recordingTrackIdx = -1;
    playbackStartTime = now();
    scheduleIteration();
}

void Looper::stopPlayback() {
    for (Scheduler::TimerId id : playbackTimers_) scheduler_.clearTimeout(id);
    playbackTimers_.clear();
    if (state == State::Playing) state = State::Idle;
}

void Looper::armTimer(double ms, std::function<void()> fn) {
    // The handle removes itself when it fires, so long playback keeps only
    // the timers still to come.
    auto handle = std::make_shared<Scheduler::TimerId>(0);
    *handle = scheduler_.setTimeout(ms, [this, handle, fn = std::move(fn)] {
        playbackTimers_.erase(*handle);
        fn();
    });
    playbackTimers_.insert(*handle);
}

const LoopTrack* Looper::trackBySerial(uint64_t serial) const {
    for (const LoopTrack& t : tracks)
        if (t.serial == serial) return &t;
    return nullptr;
}

void Looper::scheduleIteration() {
    if (state != State::Playing) return;
    for (const LoopTrack& track : tracks) {
        if (track.muted) continue;
        for (const LoopEvent& event : track.events) {
            armTimer(static_cast<double>(event.time),
                     [this, serial = track.serial, instrument = track.instrument, volume = track.volume, event] {
                         if (state != State::Playing) return;
                         // A track deleted during this pass still plays the
                         // rest of it; a muted one falls silent at once.
                         const LoopTrack* t = trackBySerial(serial);
                         if (t && t->muted) return;
                         if (event.type == LoopEvent::Type::NoteOn) {
                             // Uses the track's current volume while it exists, else the volume
                             // captured when this pass was armed.
                             if (onNoteOn) onNoteOn(event.note, event.velocity * (t ? t->volume : volume), instrument);
                         } else if (onNoteOff) {
                             onNoteOff(event.note, instrument);
                         }
                     });
        }
    }
    // The next pass is armed loopLength after this one was, so event offsets are counted from each
    // pass's start.
    armTimer(static_cast<double>(loopLength), [this] { scheduleIteration(); });
}

void Looper::toggleMute(int index) {
    if (index < 0 || index >= static_cast<int>(tracks.size())) return;
    tracks[static_cast<size_t>(index)].muted = !tracks[static_cast<size_t>(index)].muted;
}

void Looper::deleteTrack(int index) {
    if (index < 0 || index >= static_cast<int>(tracks.size())) return;
    tracks.erase(tracks.begin() + index);
    if (state == State::Recording) {
        if (index == recordingTrackIdx) {
            state = State::Idle;
            recordingTrackIdx = -1;
        } else if (index < recordingTrackIdx) {
            --recordingTrackIdx;
        }
    }
    if (tracks.empty()) {
        stopPlayback();
        // Removing the last track resets the length, so the next finished take sets a new one.
        loopLength = 0;
    }
}

void Looper::clearAll() {
    stopPlayback();
    tracks.clear();
    loopLength = 0;
    recordingTrackIdx = -1;
    state = State::Idle;
}

int64_t Looper::getPlaybackPosition() const {
    if (state != State::Playing) return 0;
    // Position within the running pass: 4500 ms after the start of a 2000 ms loop gives 500.
    return (now() - playbackStartTime) % std::max<int64_t>(loopLength, 50);
}

}  // namespace lido
