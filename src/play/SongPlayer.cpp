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
double leadMs(double noteTime, double beat, double msPerBeat) {
    return std::round((noteTime - beat) * msPerBeat * 1000) / 1000;
}

// Song beats closer than this are one moment (the clock's arithmetic leaves
// far smaller errors; a chart's notes lie far further apart).
constexpr double kSameBeat = 1e-9;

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
    // Wait mode's stops: a note, with the notes that start within the
    // chord's spread after it.
    const double spread = kChordSpreadMs / (60000.0 / song.bpm);
    for (size_t i = 0; i < song.notes.size(); ++i)
        if (p.stops.empty() || song.notes[i].time - song.notes[p.stops.back()].time > spread + kSameBeat)
            p.stops.push_back(uint32_t(i));
    p.bars = barsOf(song);
    p.states.assign(song.notes.size(), NoteState{});
    p.song = std::move(song);
    return p;
}

void SongPlayer::notify(Change change) {
    if (onChange_) onChange_(change);
}

void SongPlayer::resetRun() {
    // Fresh states, reusing the memory of the last run's.
    noteStates.clear();
    noteStates.resize(song_ ? song_->notes.size() : 0);
    resetCounters();
}

void SongPlayer::resetCounters() {
    laneCursor_.assign(lanes_.size(), 0);
    for (size_t lane = 0; lane < lanes_.size(); ++lane)
        laneCursor_[lane] = size_t(std::lower_bound(laneNotes_[lane].begin(), laneNotes_[lane].end(), playFrom_) -
                                   laneNotes_[lane].begin());
    firstOpen_ = playFrom_;
    unflashed_.clear();
    score = 0;
    combo = maxCombo = hits = misses = 0;
    wrongNotes = 0;
    wrongFlashMs_.reset();
    // The stop holding the first note in play.
    stopCursor_ = size_t(std::upper_bound(stops_.begin(), stops_.end(), uint32_t(playFrom_)) - stops_.begin());
    if (stopCursor_ > 0) --stopCursor_;
    waitPresses_.clear();
}

void SongPlayer::resetPass() {
    for (size_t i = playFrom_; i < playTo_ && i < noteStates.size(); ++i) noteStates[i] = NoteState{};
    resetCounters();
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
    const bool wasRunning = state != State::Idle;
    song_ = std::move(prepared.song);
    lanes_ = std::move(prepared.lanes);
    laneOf_ = std::move(prepared.laneOf);
    laneNotes_ = std::move(prepared.laneNotes);
    stops_ = std::move(prepared.stops);
    bars_ = std::move(prepared.bars);
    songEnd_ = song_->length();
    if (song_->band) songEnd_ = std::max(songEnd_, song_->band->end());
    beatDuration = 60000.0 / song_->bpm;
    transport_.setBeatMs(beatDuration);
    transport_.start(scheduler_.monotonicMs(), -4);
    totalNotes = static_cast<int>(song_->notes.size());
    noteStates = std::move(prepared.states);
    noteStates.resize(song_->notes.size());
    // Bars belong to a song: a loop does not carry over to the next.
    loopBars_.reset();
    passes_.clear();
    pass_ = 0;
    keysDown_.clear();
    setPlayRange();
    resetCounters();
    state = State::Idle;
    if (wasRunning) notify(Change::Stopped);
}

std::optional<SongTransport::Loop> SongPlayer::loopGeometry() const {
    if (!loopBars_ || bars_.empty()) return std::nullopt;
    const int last = int(bars_.size());
    const int from = std::clamp(loopBars_->first, 1, last);
    const int to = std::clamp(loopBars_->second, from, last);
    const Bar& first = bars_[size_t(from - 1)];
    const Bar& end = bars_[size_t(to - 1)];
    // The count-in is the bar before the loop (the first bar's length when
    // the loop starts at bar 1).
    const Bar& before = from >= 2 ? bars_[size_t(from - 2)] : first;
    SongTransport::Loop loop;
    loop.from = first.start;
    loop.to = end.start + end.length;
    loop.countIn = before.length;
    loop.tail = std::min(hitWindow / beatDuration, loop.countIn / 2);
    return loop;
}

void SongPlayer::setPlayRange() {
    const size_t n = song_ ? song_->notes.size() : 0;
    playFrom_ = 0;
    playTo_ = n;
    const auto& loop = transport_.loop();
    if (!song_ || !loop) return;
    const auto& notes = song_->notes;
    auto firstFrom = [&notes](double beat) {
        return size_t(std::partition_point(notes.begin(), notes.end(),
                                           [beat](const NoteEvent& e) { return e.time < beat - kSameBeat; }) -
                      notes.begin());
    };
    // A note belongs to the bar it starts in: one that starts before A and
    // sounds into the loop is not in it, one that starts at B is not either.
    playFrom_ = firstFrom(loop->from);
    playTo_ = firstFrom(loop->to);
}

void SongPlayer::beginTransport(double nowMs) {
    transport_.setBeatMs(beatDuration);
    if (const auto loop = loopGeometry()) transport_.startLoop(nowMs, *loop);
    else transport_.start(nowMs, -4);
    pass_ = 0;
    setPlayRange();
    startTime = transport_.msAt(transport_.perfOf(0, looping() ? transport_.loop()->from : 0));
}

void SongPlayer::armCountInTimer() {
    scheduler_.clearTimeout(countInTimer_);
    countInTimer_ = 0;
    if (state != State::Countdown) return;
    const double at = transport_.msAt(transport_.perfOf(0, looping() ? transport_.loop()->from : 0));
    countInTimer_ = scheduler_.setTimeout(at - scheduler_.monotonicMs(), [this] {
        countInTimer_ = 0;
        followClock();
    });
}

void SongPlayer::start() {
    if (!song_) return;
    state = State::Countdown;
    releaseLidKeys();
    keysDown_.clear();
    passes_.clear();
    beginTransport(scheduler_.monotonicMs());
    resetRun();
    runCounts_ = inputMode != "autoplay" && !looping();
    runTempo_ = tempo_;
    runInputMode_ = inputMode;
    runPracticeMode_ = practiceMode_;
    // The count-in of an earlier START must not end this one early.
    armCountInTimer();
    notify(Change::Started);
    syncHold(scheduler_.monotonicMs());
}

void SongPlayer::stop() {
    const bool wasRunning = state != State::Idle;
    state = State::Idle;
    releaseLidKeys();
    keysDown_.clear();
    waitPresses_.clear();
    scheduler_.clearTimeout(countInTimer_);
    countInTimer_ = 0;
    transport_.release(scheduler_.monotonicMs());
    const auto held = std::move(activeHeldNotes_);
    activeHeldNotes_.clear();
    for (const auto& [note, timer] : held) {
        scheduler_.clearTimeout(timer);
        if (onNoteOff_) onNoteOff_(note);
    }
    if (wasRunning) notify(Change::Stopped);
}

void SongPlayer::setTempo(int percent) {
    percent = std::clamp(int(std::lround(percent / 5.0)) * 5, 25, 150);
    if (percent == tempo_) return;
    tempo_ = percent;
    const double now = scheduler_.monotonicMs();
    transport_.setRate(now, percent / 100.0);
    if (state == State::Countdown || state == State::Playing) runTempo_ = std::min(runTempo_, percent);
    startTime = transport_.msAt(transport_.perfOf(pass_, looping() ? transport_.loop()->from : 0));
    armCountInTimer();
    notify(Change::Retimed);
}

void SongPlayer::setPracticeMode(const std::string& mode) {
    practiceMode_ = mode == "wait" ? "wait" : "play";
    waitPresses_.clear();
    syncHold(scheduler_.monotonicMs());
}

void SongPlayer::setLoop(std::optional<std::pair<int, int>> bars) {
    if (bars && (bars->first < 1 || bars->second < bars->first || bars_.empty())) bars.reset();
    if (bars == loopBars_) return;
    loopBars_ = bars;
    if (state != State::Countdown && state != State::Playing) return;
    const double now = scheduler_.monotonicMs();
    if (loopBars_) {
        // A new loop starts from its count-in.
        state = State::Countdown;
        passes_.clear();
        beginTransport(now);
        resetRun();
        armCountInTimer();
        notify(Change::Started);
    } else {
        // Out of the loop, straight on from here: the notes ahead count,
        // afresh, and the run no longer makes a best score.
        transport_.leaveLoop(now);
        const double beat = transport_.songBeatAt(now);
        const auto& notes = song_->notes;
        playFrom_ = size_t(std::partition_point(notes.begin(), notes.end(),
                                                [beat](const NoteEvent& e) { return e.time < beat; }) -
                           notes.begin());
        playTo_ = notes.size();
        resetPass();
        notify(Change::Started);
    }
    runCounts_ = false;
    syncHold(now);
}

int SongPlayer::passNumber() const { return looping() && state != State::Idle ? pass_ + 1 : 0; }

int SongPlayer::countInNumber() const {
    if (state != State::Countdown && !(state == State::Playing && looping())) return 0;
    const double b = songBeat();
    if (!looping()) return state == State::Countdown ? std::max(0, int(std::ceil(-b))) : 0;
    const auto& loop = *transport_.loop();
    if (b >= loop.from - kSameBeat) return 0;
    const int from = std::clamp(loopBars_ ? loopBars_->first : 1, 1, int(bars_.size()));
    const int beats = bars_[size_t(from >= 2 ? from - 2 : from - 1)].beats;
    const double beatLength = loop.countIn / std::max(1, beats);
    return std::max(0, int(std::ceil((loop.from - b) / beatLength - kSameBeat)));
}

double SongPlayer::songBeat() const { return beatAt(scheduler_.monotonicMs()); }

void SongPlayer::followClock() {
    // The count-in's timer may run late; the clock decides.
    if (state != State::Countdown) return;
    const double start = looping() ? transport_.loop()->from : 0;
    if (songBeat() >= start - kSameBeat) state = State::Playing;
}

bool SongPlayer::takesPress(std::optional<double> atMs) const {
    if (state == State::Playing) return true;
    if (state != State::Countdown) return false;
    const double at = atMs ? *atMs : scheduler_.monotonicMs();
    const double start = looping() ? transport_.loop()->from : 0;
    return leadMs(start, beatAt(at), msPerBeat()) < hitWindow;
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

void SongPlayer::keyReleased(const std::string& note) { keysDown_.erase(note); }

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

std::optional<SongPlayer::HitResult> SongPlayer::hitNote(size_t i, double offsetMs) {
    const auto& notes = song_->notes;
    const std::string& note = notes[i].note;
    const char* grade = offsetMs < perfectWindow ? "PERFECT" : offsetMs < goodWindow ? "GREAT" : "GOOD";
    const double base = offsetMs < perfectWindow ? 100 : offsetMs < goodWindow ? 75 : 50;
    NoteState& ns = noteStates[i];
    ns.hit = true;
    ns.grade = grade;
    unflashed_.insert(i);
    ++hits;
    ++combo;
    maxCombo = std::max(maxCombo, combo);
    score += base * (1 + std::floor(combo / 10) * 0.5);

    if (onNoteOn_) onNoteOn_(note, 0.8);
    auto pending = activeHeldNotes_.find(note);
    if (pending != activeHeldNotes_.end()) scheduler_.clearTimeout(pending->second);
    activeHeldNotes_[note] = scheduler_.setTimeout(notes[i].duration * msPerBeat(), [this, note] {
        activeHeldNotes_.erase(note);
        if (onNoteOff_) onNoteOff_(note);
    });
    return HitResult{grade, combo, shownScore()};
}

std::optional<SongPlayer::HitResult> SongPlayer::checkHit(const std::string& note, std::optional<double> atMs) {
    if (!song_ || !takesPress(atMs)) return std::nullopt;
    followClock();
    const double at = atMs ? *atMs : scheduler_.monotonicMs();
    keysDown_.insert(note);
    if (waitMode() && inputMode == "keyboard") return waitPress(note, at);
    const double beat = beatAt(at);
    const double msBeat = msPerBeat();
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
        if (i >= playTo_) break;  // past the loop's end
        if (noteStates[i].hit || noteStates[i].missed) {
            ++k;
            continue;
        }
        const double lead = leadMs(notes[i].time, beat, msBeat);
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
    return hitNote(candidate, best);
}

// ---- wait mode -------------------------------------------------------------

size_t SongPlayer::stopEnd(size_t stop) const {
    const size_t end = stop + 1 < stops_.size() ? stops_[stop + 1] : song_->notes.size();
    return std::min(end, playTo_);
}

bool SongPlayer::stopDone(size_t stop) const {
    for (size_t i = std::max<size_t>(stops_[stop], playFrom_); i < stopEnd(stop); ++i)
        if (!noteStates[i].hit && !noteStates[i].missed) return false;
    return true;
}

void SongPlayer::advanceStops() {
    while (stopCursor_ < stops_.size() && stops_[stopCursor_] < playTo_ && stopDone(stopCursor_)) {
        ++stopCursor_;
        // Keys pressed for the last stop do not count for the next: a key
        // held from the previous note must be struck again.
        waitPresses_.clear();
    }
}

std::pair<size_t, size_t> SongPlayer::pendingStop() const {
    if (!song_ || !waitMode() || stopCursor_ >= stops_.size() || stops_[stopCursor_] >= playTo_) return {0, 0};
    return {std::max<size_t>(stops_[stopCursor_], playFrom_), stopEnd(stopCursor_)};
}

void SongPlayer::syncHold(double nowMs) {
    const bool running = state == State::Countdown || state == State::Playing;
    const bool wants = running && song_ && waitMode() && inputMode != "autoplay";
    if (wants) advanceStops();
    const auto [first, end] = wants ? pendingStop() : std::pair<size_t, size_t>{0, 0};
    std::optional<double> point;
    if (first < end) {
        const double perf = transport_.perfOf(pass_, song_->notes[first].time);
        // A stop the song has already passed (wait mode chosen late) is not
        // gone back to; its notes are missed as in the game.
        if (perf >= transport_.perfAt(nowMs) - kSameBeat || transport_.holdPoint() == perf) point = perf;
    }
    if (point == transport_.holdPoint()) return;
    if (transport_.holdPoint()) {
        transport_.release(nowMs);
        notify(Change::Released);
    }
    if (point) {
        transport_.holdAt(*point);
        notify(Change::Held);
    }
}

std::optional<SongPlayer::HitResult> SongPlayer::waitPress(const std::string& note, double atMs) {
    advanceStops();
    const auto [first, end] = pendingStop();
    const auto& notes = song_->notes;
    bool inStop = false, open = false;
    for (size_t i = first; i < end; ++i)
        if (notes[i].note == note) {
            inStop = true;
            open = open || (!noteStates[i].hit && !noteStates[i].missed);
        }
    if (!inStop) {
        // A wrong note: counted, and the streak is over.
        ++wrongNotes;
        combo = 0;
        wrongFlashMs_ = scheduler_.monotonicMs();
        return std::nullopt;
    }
    if (!open) return std::nullopt;  // struck again after it was played
    const bool held = transport_.holding(atMs) && transport_.holdPoint() == transport_.perfOf(pass_, notes[first].time);
    const double lead = held ? 0 : leadMs(notes[first].time, beatAt(atMs), msPerBeat());
    if (lead >= hitWindow) return std::nullopt;  // too early to count
    waitPresses_[note] = atMs;
    const int before = hits;
    completeStopIfReady(atMs);
    if (hits == before) return std::nullopt;
    return HitResult{std::string(noteStates[end - 1].grade), combo, shownScore()};
}

void SongPlayer::completeStopIfReady(double atMs) {
    const auto [first, end] = pendingStop();
    if (first >= end) return;
    const auto& notes = song_->notes;
    for (size_t i = first; i < end; ++i) {
        if (noteStates[i].hit || noteStates[i].missed) continue;
        const auto press = waitPresses_.find(notes[i].note);
        if (press == waitPresses_.end()) return;
        if (!keysDown_.contains(notes[i].note) && atMs - press->second > kChordPressMs) return;
    }
    // Nothing is graded late: a key down before the note reached the line is
    // graded by how early it was, one pressed while the song waited is on time.
    const double stopPerf = transport_.perfOf(pass_, notes[first].time);
    for (size_t i = first; i < end; ++i) {
        if (noteStates[i].hit || noteStates[i].missed) continue;
        const double pressed = waitPresses_[notes[i].note];
        const bool waited = transport_.holdPoint() == stopPerf && transport_.holding(pressed);
        const double lead = waited ? 0 : std::max(0.0, leadMs(notes[i].time, beatAt(pressed), msPerBeat()));
        hitNote(i, lead);
    }
    syncHold(scheduler_.monotonicMs());
}

void SongPlayer::updateWaitLid(double nowMs) {
    if (!lidKeyHeld || lanes_.empty()) return;
    advanceStops();
    const auto [first, end] = pendingStop();
    if (first >= end) return;
    const auto& notes = song_->notes;
    const bool held = transport_.holding(nowMs);
    const double lead = held ? 0 : leadMs(notes[first].time, beatAt(nowMs), msPerBeat());
    if (lead >= hitWindow) return;
    const size_t n = lanes_.size();
    const auto lane = std::min(static_cast<size_t>(std::max(0.0, std::floor(lidExpression * double(n)))), n - 1);
    for (size_t i = first; i < end; ++i)
        if (!noteStates[i].hit && !noteStates[i].missed && laneOf_[i] == lane) {
            hitNote(i, std::max(0.0, lead));
            syncHold(nowMs);
            return;  // one note a frame, as in lid play
        }
}

// ---- the frame ---------------------------------------------------------------

void SongPlayer::markMisses(double beat) {
    const auto& notes = song_->notes;
    auto judged = [this](size_t i) { return noteStates[i].hit || noteStates[i].missed; };
    while (firstOpen_ < playTo_ && judged(firstOpen_)) ++firstOpen_;
    // Notes are in time order: the passed ones are the first open ones.
    const double msBeat = msPerBeat();
    for (size_t i = firstOpen_; i < playTo_ && -leadMs(notes[i].time, beat, msBeat) > hitWindow; ++i) {
        NoteState& ns = noteStates[i];
        if (ns.hit || ns.missed) continue;
        ns.missed = true;
        ++misses;
        combo = 0;
    }
    while (firstOpen_ < playTo_ && judged(firstOpen_)) ++firstOpen_;
}

void SongPlayer::finishPass(int nextPass) {
    for (size_t i = firstOpen_; i < playTo_; ++i) {
        NoteState& ns = noteStates[i];
        if (ns.hit || ns.missed) continue;
        ns.missed = true;
        ++misses;
    }
    passes_.push_back({accuracy(0), misses + wrongNotes, tempo_});
    const bool clean = misses + wrongNotes == 0 && hits > 0;
    pass_ = nextPass;
    if (loopRamp && clean && tempo_ < 100) {
        // Faster from the moment the pass began.
        tempo_ = std::min(100, tempo_ + 5);
        transport_.setRate(transport_.msAt(transport_.passStart(nextPass)), tempo_ / 100.0);
        notify(Change::Retimed);
    }
    resetPass();
}

void SongPlayer::trackRun() {
    if (inputMode != runInputMode_ || practiceMode_ != runPracticeMode_ || inputMode == "autoplay" || looping())
        runCounts_ = false;
}

void SongPlayer::update() {
    if (!song_) return;
    followClock();
    const bool running = state == State::Playing || state == State::Countdown;
    if (!running) return;
    trackRun();
    const double now = scheduler_.monotonicMs();
    if (looping()) {
        const int pass = transport_.passAt(transport_.perfAt(now));
        while (pass_ < pass) finishPass(pass_ + 1);
    }
    syncHold(now);
    // The count-in's last hit window already takes the lid and autoplay,
    // as it takes key presses.
    const bool playing = state == State::Playing;
    if (!playing && !takesPress()) return;
    const double beat = songBeat();
    if (playing) markMisses(beat);
    if (inputMode == "lid") {
        if (waitMode()) updateWaitLid(now);
        else updateLidPlay(beat);
    } else if (inputMode == "autoplay") {
        updateAutoplay(beat);
    }

    // Imported charts may end with a short note under a long one, so the
    // end is where the longest-lasting note ends (or the band's last event).
    if (playing && !looping() && hits + misses >= int(playTo_ - playFrom_) && beat > songEnd_ + 2) {
        state = State::Finished;
        releaseLidKeys();
        transport_.release(now);
    }
}

void SongPlayer::updateLidPlay(double beat) {
    if (!song_ || !lidKeyHeld || lanes_.empty()) return;
    const size_t n = lanes_.size();
    const auto lane = std::min(static_cast<size_t>(std::max(0.0, std::floor(lidExpression * double(n)))), n - 1);
    const auto& list = laneNotes_[lane];
    const auto& notes = song_->notes;
    const double msBeat = msPerBeat();
    for (size_t k = laneStart(lane); k < list.size(); ++k) {
        const size_t i = list[k];
        if (i >= playTo_) return;
        if (noteStates[i].hit || noteStates[i].missed) continue;
        const double lead = leadMs(notes[i].time, beat, msBeat);
        if (lead >= hitWindow) return;
        if (std::abs(lead) < hitWindow) {
            checkHit(lanes_[lane]);
            return;
        }
    }
}

void SongPlayer::updateAutoplay(double beat) {
    const auto& notes = song_->notes;
    const double msBeat = msPerBeat();
    for (size_t i = firstOpen_; i < playTo_; ++i) {
        const double lead = leadMs(notes[i].time, beat, msBeat);
        if (lead >= 20) break;
        if (noteStates[i].hit || noteStates[i].missed) continue;
        if (lead > -hitWindow) checkHit(notes[i].note);
    }
}

long SongPlayer::accuracy(long whenNoneJudged) const {
    const int judged = hits + misses + wrongNotes;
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
