#include "play/SongPlayer.h"

#include <QImage>

#include <algorithm>
#include <cmath>

#include "play/NoteHighway.h"

namespace lido::play {

namespace {

long roundHalfUp(double x) { return static_cast<long>(std::floor(x + 0.5)); }

// Milliseconds from the song clock to a note's time (negative once it has
// passed), to the microsecond: the windows are whole milliseconds, and
// rounding noise of the clock arithmetic must not move a press across one.
double leadMs(double noteTime, double beat, double beatDuration) {
    return std::round((noteTime - beat) * beatDuration * 1000) / 1000;
}

}  // namespace

SongPlayer::SongPlayer(Scheduler& scheduler, NoteOnCallback onNoteOn, NoteOffCallback onNoteOff)
    : scheduler_(scheduler), onNoteOn_(std::move(onNoteOn)), onNoteOff_(std::move(onNoteOff)) {}

SongPlayer::~SongPlayer() {
    scheduler_.clearTimeout(countInTimer_);
    for (const auto& [note, timer] : activeHeldNotes_) scheduler_.clearTimeout(timer);
}

void SongPlayer::resetRun() {
    noteStates.assign(song_ ? song_->notes.size() : 0, NoteState{});
    score = 0;
    combo = maxCombo = hits = misses = 0;
}

void SongPlayer::load(const Song& song) {
    // A count-in still pending belongs to the song being replaced.
    scheduler_.clearTimeout(countInTimer_);
    countInTimer_ = 0;
    song_ = song;
    lanes_ = songLanes(song);
    songEnd_ = song.length();
    beatDuration = 60000.0 / song.bpm;
    totalNotes = static_cast<int>(song.notes.size());
    resetRun();
    state = State::Idle;
}

void SongPlayer::start() {
    if (!song_) return;
    state = State::Countdown;
    resetRun();
    startTime = scheduler_.monotonicMs() + 4 * beatDuration;
    // The count-in of an earlier START must not end this one early.
    scheduler_.clearTimeout(countInTimer_);
    countInTimer_ = scheduler_.setTimeout(4 * beatDuration, [this] {
        countInTimer_ = 0;
        if (state == State::Countdown) state = State::Playing;
    });
}

void SongPlayer::stop() {
    state = State::Idle;
    scheduler_.clearTimeout(countInTimer_);
    countInTimer_ = 0;
    const auto held = std::move(activeHeldNotes_);
    activeHeldNotes_.clear();
    for (const auto& [note, timer] : held) {
        scheduler_.clearTimeout(timer);
        if (onNoteOff_) onNoteOff_(note);
    }
}

double SongPlayer::songBeat() const { return (scheduler_.monotonicMs() - startTime) / beatDuration; }

std::optional<SongPlayer::HitResult> SongPlayer::checkHit(const std::string& note) {
    if (state != State::Playing || !song_) return std::nullopt;
    const double beat = songBeat();
    const auto& notes = song_->notes;
    size_t candidate = notes.size();
    double best = hitWindow;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (noteStates[i].hit || noteStates[i].missed || notes[i].note != note) continue;
        const double offset = std::abs(leadMs(notes[i].time, beat, beatDuration));
        if (offset < best) {
            best = offset;
            candidate = i;
        }
    }
    if (candidate == notes.size()) return std::nullopt;

    const char* grade = best < perfectWindow ? "PERFECT" : best < goodWindow ? "GREAT" : "GOOD";
    const double base = best < perfectWindow ? 100 : best < goodWindow ? 75 : 50;
    NoteState& ns = noteStates[candidate];
    ns.hit = true;
    ns.grade = grade;
    ++hits;
    ++combo;
    maxCombo = std::max(maxCombo, combo);
    score += base * (1 + std::floor(combo / 10) * 0.5);

    if (onNoteOn_) onNoteOn_(note, 0.8);
    auto pending = activeHeldNotes_.find(note);
    if (pending != activeHeldNotes_.end()) scheduler_.clearTimeout(pending->second);
    activeHeldNotes_[note] = scheduler_.setTimeout(notes[candidate].duration * beatDuration, [this, note] {
        activeHeldNotes_.erase(note);
        if (onNoteOff_) onNoteOff_(note);
    });
    return HitResult{grade, combo, shownScore()};
}

void SongPlayer::update() {
    if (state != State::Playing || !song_) return;
    const double beat = songBeat();
    const auto& notes = song_->notes;
    for (size_t i = 0; i < notes.size(); ++i) {
        NoteState& ns = noteStates[i];
        if (ns.hit || ns.missed) continue;
        if (-leadMs(notes[i].time, beat, beatDuration) > hitWindow) {
            ns.missed = true;
            ++misses;
            combo = 0;
        }
    }
    if (inputMode == "lid") updateLidPlay(beat);
    else if (inputMode == "autoplay") updateAutoplay(beat);

    // Imported charts may end with a short note under a long one, so the
    // end is where the longest-lasting note ends.
    if (hits + misses >= totalNotes && beat > songEnd_ + 2) state = State::Finished;
}

void SongPlayer::updateLidPlay(double beat) {
    if (!song_ || !lidKeyHeld || lanes_.empty()) return;
    const size_t n = lanes_.size();
    const auto lane = std::min(static_cast<size_t>(std::max(0.0, std::floor(lidExpression * double(n)))), n - 1);
    const std::string& name = lanes_[lane];
    const auto& notes = song_->notes;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (noteStates[i].hit || noteStates[i].missed || notes[i].note != name) continue;
        if (std::abs(leadMs(notes[i].time, beat, beatDuration)) < hitWindow) {
            checkHit(name);
            return;
        }
    }
}

void SongPlayer::updateAutoplay(double beat) {
    const auto& notes = song_->notes;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (noteStates[i].hit || noteStates[i].missed) continue;
        const double lead = leadMs(notes[i].time, beat, beatDuration);
        if (lead < 20 && lead > -hitWindow) checkHit(notes[i].note);
    }
}

long SongPlayer::accuracy(long whenNoneJudged) const {
    const int judged = hits + misses;
    return judged == 0 ? whenNoneJudged : roundHalfUp(double(hits) / judged * 100);
}

long SongPlayer::shownScore() const { return roundHalfUp(score); }

void SongPlayer::render(QImage* image) {
    if (!image) return;
    drawHighway(*this, *image, theme_);
}

const char* gradeLetter(long accuracy) {
    if (accuracy >= 95) return "S";
    if (accuracy >= 85) return "A";
    if (accuracy >= 70) return "B";
    if (accuracy >= 50) return "C";
    return "D";
}

}  // namespace lido::play
