#include "play/SongPlayer.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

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

SongPlayer::Prepared SongPlayer::prepare(Song song) {
    Prepared p;
    auto earlier = [](const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; };
    if (!std::is_sorted(song.notes.begin(), song.notes.end(), earlier))
        std::stable_sort(song.notes.begin(), song.notes.end(), earlier);
    // Each note's name is looked up once in a table of the names seen so
    // far (a song has a few dozen), then the names are put in lane order.
    std::unordered_map<std::string_view, uint32_t> seen;
    std::vector<std::string_view> names;
    p.laneOf.resize(song.notes.size());
    for (size_t i = 0; i < song.notes.size(); ++i) {
        const auto [it, fresh] = seen.try_emplace(song.notes[i].note, uint32_t(names.size()));
        if (fresh) names.push_back(song.notes[i].note);
        p.laneOf[i] = it->second;
    }
    std::vector<uint32_t> order(names.size());
    for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&names](uint32_t a, uint32_t b) { return names[a] < names[b]; });
    std::vector<uint32_t> laneOfName(names.size());
    for (uint32_t lane = 0; lane < order.size(); ++lane) {
        laneOfName[order[lane]] = lane;
        p.lanes.emplace_back(names[order[lane]]);
    }
    p.laneNotes.assign(p.lanes.size(), {});
    for (size_t i = 0; i < song.notes.size(); ++i) {
        p.laneOf[i] = laneOfName[p.laneOf[i]];
        p.laneNotes[p.laneOf[i]].push_back(uint32_t(i));
    }
    p.states.assign(song.notes.size(), NoteState{});
    p.song = std::move(song);
    return p;
}

void SongPlayer::resetRun() {
    // Fresh states, reusing the memory of the last run's.
    noteStates.clear();
    noteStates.resize(song_ ? song_->notes.size() : 0);
    resetCounters();
}

void SongPlayer::resetCounters() {
    laneCursor_.assign(lanes_.size(), 0);
    firstOpen_ = 0;
    unflashed_.clear();
    score = 0;
    combo = maxCombo = hits = misses = 0;
}

void SongPlayer::releaseLidKeys() {
    lidKeys_.clear();
    lidKeyHeld = false;
}

void SongPlayer::load(const Song& song) { load(prepare(song)); }

void SongPlayer::load(Song&& song) { load(prepare(std::move(song))); }

void SongPlayer::load(Prepared&& prepared) {
    // A count-in still pending belongs to the song being replaced.
    scheduler_.clearTimeout(countInTimer_);
    countInTimer_ = 0;
    song_ = std::move(prepared.song);
    lanes_ = std::move(prepared.lanes);
    laneOf_ = std::move(prepared.laneOf);
    laneNotes_ = std::move(prepared.laneNotes);
    songEnd_ = song_->length();
    beatDuration = 60000.0 / song_->bpm;
    totalNotes = static_cast<int>(song_->notes.size());
    noteStates = std::move(prepared.states);
    noteStates.resize(song_->notes.size());
    resetCounters();
    state = State::Idle;
}

void SongPlayer::start() {
    if (!song_) return;
    state = State::Countdown;
    resetRun();
    releaseLidKeys();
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
    releaseLidKeys();
    scheduler_.clearTimeout(countInTimer_);
    countInTimer_ = 0;
    const auto held = std::move(activeHeldNotes_);
    activeHeldNotes_.clear();
    for (const auto& [note, timer] : held) {
        scheduler_.clearTimeout(timer);
        if (onNoteOff_) onNoteOff_(note);
    }
}

double SongPlayer::songBeat() const { return beatAt(scheduler_.monotonicMs()); }

void SongPlayer::followClock() {
    // The count-in's timer may run late; the clock decides.
    if (state == State::Countdown && scheduler_.monotonicMs() >= startTime) state = State::Playing;
}

bool SongPlayer::takesPress(std::optional<double> atMs) const {
    if (state == State::Playing) return true;
    if (state != State::Countdown) return false;
    const double at = atMs ? *atMs : scheduler_.monotonicMs();
    return at - startTime > -hitWindow;
}

void SongPlayer::lidKeyDown(const std::string& note) {
    lidKeys_.insert(note);
    lidKeyHeld = true;
}

bool SongPlayer::lidKeyUp(const std::string& note) {
    const bool wasDown = lidKeys_.erase(note) > 0;
    if (wasDown) lidKeyHeld = !lidKeys_.empty();
    return wasDown;
}

size_t SongPlayer::laneStart(size_t lane) {
    const auto& list = laneNotes_[lane];
    size_t& cursor = laneCursor_[lane];
    while (cursor < list.size() && (noteStates[list[cursor]].hit || noteStates[list[cursor]].missed)) ++cursor;
    return cursor;
}

std::pair<size_t, size_t> SongPlayer::notesBetween(double from, double to) const {
    if (!song_) return {0, 0};
    const auto& notes = song_->notes;
    const auto first = std::partition_point(notes.begin(), notes.end(), [from](const NoteEvent& n) { return n.time < from; });
    const auto last = std::partition_point(first, notes.end(), [to](const NoteEvent& n) { return n.time <= to; });
    return {size_t(first - notes.begin()), size_t(last - notes.begin())};
}

void SongPlayer::retireFlash(size_t note) {
    if (note < noteStates.size()) noteStates[note].flashDone = true;
    unflashed_.erase(note);
}

std::optional<SongPlayer::HitResult> SongPlayer::checkHit(const std::string& note, std::optional<double> atMs) {
    if (!song_ || !takesPress(atMs)) return std::nullopt;
    followClock();
    const double beat = atMs ? beatAt(*atMs) : songBeat();
    const auto& notes = song_->notes;
    const auto laneIt = std::lower_bound(lanes_.begin(), lanes_.end(), note);
    if (laneIt == lanes_.end() || *laneIt != note) return std::nullopt;
    const size_t lane = size_t(laneIt - lanes_.begin());
    const auto& list = laneNotes_[lane];
    size_t candidate = notes.size();
    double best = hitWindow;
    // The lane's notes are in time order: offsets shrink up to the clock and
    // grow after it, and of notes at one time only the first open one can
    // win, so the rest of such a run (a stack of notes) is stepped over.
    for (size_t k = laneStart(lane); k < list.size();) {
        const size_t i = list[k];
        if (noteStates[i].hit || noteStates[i].missed) {
            ++k;
            continue;
        }
        const double lead = leadMs(notes[i].time, beat, beatDuration);
        if (lead >= hitWindow) break;  // this and every later note are too far ahead
        const double offset = std::abs(lead);
        if (offset < best) {
            best = offset;
            candidate = i;
        } else if (lead >= 0) {
            break;  // at or after the clock and no nearer: nothing later is
        }
        const double time = notes[i].time;
        k = size_t(std::upper_bound(list.begin() + long(k) + 1, list.end(), time,
                                    [&notes](double t, uint32_t n) { return t < notes[n].time; }) -
                   list.begin());
    }
    if (candidate == notes.size()) return std::nullopt;

    const char* grade = best < perfectWindow ? "PERFECT" : best < goodWindow ? "GREAT" : "GOOD";
    const double base = best < perfectWindow ? 100 : best < goodWindow ? 75 : 50;
    NoteState& ns = noteStates[candidate];
    ns.hit = true;
    ns.grade = grade;
    unflashed_.insert(candidate);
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

void SongPlayer::markMisses(double beat) {
    const auto& notes = song_->notes;
    auto judged = [this](size_t i) { return noteStates[i].hit || noteStates[i].missed; };
    while (firstOpen_ < notes.size() && judged(firstOpen_)) ++firstOpen_;
    // Notes are in time order: the passed ones are the first open ones.
    for (size_t i = firstOpen_; i < notes.size() && -leadMs(notes[i].time, beat, beatDuration) > hitWindow; ++i) {
        NoteState& ns = noteStates[i];
        if (ns.hit || ns.missed) continue;
        ns.missed = true;
        ++misses;
        combo = 0;
    }
    while (firstOpen_ < notes.size() && judged(firstOpen_)) ++firstOpen_;
}

void SongPlayer::update() {
    if (!song_) return;
    followClock();
    // The count-in's last hit window already takes the lid and autoplay,
    // as it takes key presses.
    const bool playing = state == State::Playing;
    if (!playing && !(state == State::Countdown && takesPress())) return;
    const double beat = songBeat();
    if (playing) markMisses(beat);
    if (inputMode == "lid") updateLidPlay(beat);
    else if (inputMode == "autoplay") updateAutoplay(beat);

    // Imported charts may end with a short note under a long one, so the
    // end is where the longest-lasting note ends.
    if (playing && hits + misses >= totalNotes && beat > songEnd_ + 2) {
        state = State::Finished;
        releaseLidKeys();
    }
}

void SongPlayer::updateLidPlay(double beat) {
    if (!song_ || !lidKeyHeld || lanes_.empty()) return;
    const size_t n = lanes_.size();
    const auto lane = std::min(static_cast<size_t>(std::max(0.0, std::floor(lidExpression * double(n)))), n - 1);
    const auto& list = laneNotes_[lane];
    const auto& notes = song_->notes;
    for (size_t k = laneStart(lane); k < list.size(); ++k) {
        const size_t i = list[k];
        if (noteStates[i].hit || noteStates[i].missed) continue;
        const double lead = leadMs(notes[i].time, beat, beatDuration);
        if (lead >= hitWindow) return;
        if (std::abs(lead) < hitWindow) {
            checkHit(lanes_[lane]);
            return;
        }
    }
}

void SongPlayer::updateAutoplay(double beat) {
    const auto& notes = song_->notes;
    for (size_t i = firstOpen_; i < notes.size(); ++i) {
        const double lead = leadMs(notes[i].time, beat, beatDuration);
        if (lead >= 20) break;
        if (noteStates[i].hit || noteStates[i].missed) continue;
        if (lead > -hitWindow) checkHit(notes[i].note);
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
