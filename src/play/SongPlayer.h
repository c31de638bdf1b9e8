#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "play/Song.h"
#include "play/SongTransport.h"
#include "time/Scheduler.h"

class QImage;

namespace lido::play {

// Reads a theme variable of the screen by name ("--accent"); empty when unset.
using ThemeVariables = std::function<QString(const QString& name)>;

// The play-along game: loads a song, counts in four beats, keeps the song
// clock in beats on the scheduler's monotonic clock, grades each note the
// user plays, sounds the notes that hit through its two callbacks, marks the
// notes that pass unplayed as missed and declares the song finished.
//
// Practice tools on top: the "wait" mode, in which the song holds at each
// note or chord of the chart until its keys are down; a tempo from 25 to
// 150 % (the hit windows stay in real milliseconds); and an A-B loop by bar,
// repeated with a one-bar count-in until STOP, with each pass's accuracy and
// an optional tempo ramp. The song clock is a SongTransport that all of this
// moves.
//
// The chart is held in time order with an index per lane, and cursors past
// the notes already judged, so a frame and a press look only at the notes
// near the clock: their cost does not grow with the song's length.
class SongPlayer {
public:
    enum class State { Idle, Countdown, Playing, Finished };

    using NoteOnCallback = std::function<void(const std::string& note, double velocity)>;
    using NoteOffCallback = std::function<void(const std::string& note)>;

    // Small and plain: a song of millions of notes holds one per note.
    struct NoteState {
        bool hit = false;
        bool missed = false;
        // The grade flash on the highway: whether it has run out, and when it began.
        bool flashDone = false;
        std::string_view grade;  // empty, "PERFECT", "GREAT" or "GOOD"
        std::optional<double> flashTime;
    };

    struct HitResult {
        std::string grade;
        int combo = 0;
        long score = 0;  // rounded, halves up
    };

    // A song made ready to play: the chart in time order, its lanes, the
    // index of each lane's notes and a fresh state per note. Making it is
    // the costly part of a load (a song may hold millions of notes), so a
    // loader can make it on a thread of its own.
    struct Prepared {
        Song song;
        std::vector<std::string> lanes;
        std::vector<uint32_t> laneOf;                  // per note
        std::vector<std::vector<uint32_t>> laneNotes;  // per lane, in chart order
        std::vector<NoteState> states;
        // The chart's stops in wait mode: the first note of each note or
        // chord (notes starting within kChordSpreadMs of its first note).
        std::vector<uint32_t> stops;
        std::vector<Bar> bars;
    };

    // What the song's clock did, for whatever follows it (the accompaniment).
    enum class Change {
        Started,   // START, or a loop (re)started from its count-in
        Stopped,   // STOP, a new song, the end of the song
        Retimed,   // the tempo changed: everything ahead moves
        Released,  // a wait ended: the song goes on from the hold
        Held,      // a new hold point ahead (wait mode)
    };
    using ChangeListener = std::function<void(Change)>;

    // The result of one pass of a loop.
    struct PassResult {
        long accuracy = 0;
        int misses = 0;  // wrong notes in wait mode
        int tempo = 100;
    };
    static Prepared prepare(Song song);

    SongPlayer(Scheduler& scheduler, NoteOnCallback onNoteOn, NoteOffCallback onNoteOff);
    ~SongPlayer();
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    void load(const Song& song);
    void load(Song&& song);
    void load(Prepared&& prepared);
    void start();
    void stop();
    // Grades a press of `note` made at `atMs` on the monotonic clock (the
    // input event's own time; now when not given). In wait mode: a key of
    // the note or chord the song waits for (or is about to reach), or a
    // wrong note.
    std::optional<HitResult> checkHit(const std::string& note, std::optional<double> atMs = std::nullopt);
    // A key the game took goes up (wait mode: a chord's keys must be down
    // together).
    void keyReleased(const std::string& note);
    void update();
    void setExpression(double value) { lidExpression = value; }
    void setLidKeyHeld(bool held) { lidKeyHeld = held; }
    // Lid play: a key goes down or up. A key is held while any key pressed
    // for lid play is down; STOP, START, a new song and the song's end let
    // go of them all.
    void lidKeyDown(const std::string& note);
    // Returns whether the key was down for lid play.
    bool lidKeyUp(const std::string& note);
    // Whether a press made at `atMs` (now when not given) belongs to the
    // game: while playing, and in the count-in's last hit window, where the
    // first notes can already be hit.
    bool takesPress(std::optional<double> atMs = std::nullopt) const;
    // Draws the note highway for this frame on the image (see NoteHighway).
    void render(QImage* image);
    void setTheme(ThemeVariables theme) { theme_ = std::move(theme); }

    // Beats since the end of the count-in (negative during it).
    double songBeat() const;
    // The song clock at a moment of the monotonic clock.
    double beatAt(double monotonicMs) const { return transport_.songBeatAt(monotonicMs); }
    const SongTransport& transport() const { return transport_; }
    // Real milliseconds per beat at the present tempo.
    double msPerBeat() const { return transport_.msPerBeat(); }

    // The tempo in percent of the song's own, 25 to 150 in steps of 5;
    // changed at once, also mid-song, without moving the song's position.
    void setTempo(int percent);
    int tempo() const { return tempo_; }
    // "play" (the game) or "wait"; takes effect at once.
    void setPracticeMode(const std::string& mode);
    const std::string& practiceMode() const { return practiceMode_; }
    bool waitMode() const { return practiceMode_ == "wait"; }
    // Loops bars `from` to `to` (1-based, both included) until STOP; nullopt
    // plays the whole song. A change while a song runs starts the new loop
    // from its count-in (or goes on straight without one).
    void setLoop(std::optional<std::pair<int, int>> bars);
    const std::optional<std::pair<int, int>>& loopBars() const { return loopBars_; }
    bool looping() const { return transport_.loop().has_value(); }
    // After each pass without a miss, the tempo goes up 5 %, up to 100 %.
    bool loopRamp = false;
    const std::vector<PassResult>& passes() const { return passes_; }
    // The pass being played, from 1; 0 before the first has begun.
    int passNumber() const;
    const std::vector<Bar>& bars() const { return bars_; }
    // The range of chart notes that count: all of them, or the loop's.
    std::pair<size_t, size_t> notesInPlay() const { return {playFrom_, playTo_}; }
    // The count-in number to show (4, 3, 2, 1), or 0 outside a count-in.
    int countInNumber() const;
    // Wait mode: the notes of the stop the song waits for or goes towards,
    // as a range of the chart; empty when none.
    std::pair<size_t, size_t> pendingStop() const;
    bool holding() const { return transport_.holding(scheduler_.monotonicMs()); }
    // When the latest wrong note was played (wait mode), for its flash.
    std::optional<double> wrongFlashTime() const { return wrongFlashMs_; }
    void setChangeListener(ChangeListener listener) { onChange_ = std::move(listener); }

    // Whether the run that just finished kept one input mode, practice mode
    // and tempo from START to the end and was played by the user (not
    // autoplay); its tempo is the lowest it ran at.
    bool runCounts() const { return runCounts_; }
    int runTempo() const { return runTempo_; }
    // The modes the run began in.
    const std::string& runInputMode() const { return runInputMode_; }
    const std::string& runPracticeMode() const { return runPracticeMode_; }
    bool hasSong() const { return song_.has_value(); }
    const Song* song() const { return song_ ? &*song_ : nullptr; }
    const std::vector<std::string>& lanes() const { return lanes_; }
    // Hits over judged notes, in percent, rounded; `whenNoneJudged` before any.
    long accuracy(long whenNoneJudged) const;
    // The score as shown: rounded to a whole number, halves up.
    long shownScore() const;
    size_t soundingHitNotes() const { return activeHeldNotes_.size(); }
    double monotonicMs() const { return scheduler_.monotonicMs(); }

    // The notes starting from beat `from` up to beat `to`, both included, as
    // a range of indices into the chart.
    std::pair<size_t, size_t> notesBetween(double from, double to) const;
    // The lane of a note of the chart.
    size_t laneOf(size_t note) const { return laneOf_[note]; }
    // The latest note in the chart whose grade flash has not run out, or
    // npos; and its retirement once it has.
    static constexpr size_t npos = size_t(-1);
    size_t latestFlash() const { return unflashed_.empty() ? npos : *unflashed_.rbegin(); }
    void retireFlash(size_t note);

    State state = State::Idle;
    double startTime = 0;
    double beatDuration = 500;
    double score = 0;
    int combo = 0;
    int maxCombo = 0;
    int hits = 0;
    int misses = 0;
    int totalNotes = 0;
    std::vector<NoteState> noteStates;
    static constexpr double perfectWindow = 80;
    static constexpr double goodWindow = 150;
    static constexpr double hitWindow = 250;
    static constexpr double lookAheadBeats = 6;
    // Wait mode: notes that start this close after a stop's first note are
    // part of its chord; its keys may go down in any order, each held or
    // pressed within kChordPressMs of the last.
    static constexpr double kChordSpreadMs = 50;
    static constexpr double kChordPressMs = 400;
    int wrongNotes = 0;
    std::string inputMode = "keyboard";  // keyboard, lid or autoplay
    double lidExpression = 0;
    bool lidKeyHeld = false;

private:
    void resetRun();
    void resetCounters();
    void releaseLidKeys();
    // Moves from the count-in to play once the clock has reached beat 0.
    void followClock();
    void armCountInTimer();
    void notify(Change change);
    void beginTransport(double nowMs);
    std::optional<SongTransport::Loop> loopGeometry() const;
    // The chart range of the loop's notes, or the whole chart.
    void setPlayRange();
    // Ends the pass that ran up to `pass` (loops): misses, its result, the
    // ramp; and makes the notes fresh for the next.
    void finishPass(int nextPass);
    void resetPass();
    // Wait mode: where the song must hold next, kept in step every frame.
    void syncHold(double nowMs);
    size_t stopEnd(size_t stop) const;
    bool stopDone(size_t stop) const;
    void advanceStops();
    std::optional<HitResult> waitPress(const std::string& note, double atMs);
    void updateWaitLid(double nowMs);
    std::optional<HitResult> hitNote(size_t note, double offsetMs);
    void completeStopIfReady(double atMs);
    void trackRun();
    void judge(size_t note);
    void markMisses(double beat);
    void updateLidPlay(double beat);
    void updateAutoplay(double beat);
    // The first index of a lane's list whose note is not yet judged.
    size_t laneStart(size_t lane);

    Scheduler& scheduler_;
    NoteOnCallback onNoteOn_;
    NoteOffCallback onNoteOff_;
    std::optional<Song> song_;
    std::vector<std::string> lanes_;
    std::vector<uint32_t> laneOf_;                  // per note
    std::vector<std::vector<uint32_t>> laneNotes_;  // per lane, in chart order
    std::vector<size_t> laneCursor_;                // per lane: judged notes before it
    size_t firstOpen_ = 0;                          // every note before it is judged
    std::set<size_t> unflashed_;                    // hit notes whose flash has not run out
    std::set<std::string> lidKeys_;
    double songEnd_ = 0;
    SongTransport transport_;
    int tempo_ = 100;
    std::string practiceMode_ = "play";
    std::optional<std::pair<int, int>> loopBars_;
    std::vector<Bar> bars_;
    std::vector<PassResult> passes_;
    int pass_ = 0;  // the transport's pass the notes' states belong to
    size_t playFrom_ = 0;
    size_t playTo_ = 0;
    std::vector<uint32_t> stops_;
    size_t stopCursor_ = 0;
    std::map<std::string, double> waitPresses_;  // wait mode: key -> when pressed, since the stop became current
    std::set<std::string> keysDown_;             // keys the game took and that are still down
    std::optional<double> wrongFlashMs_;
    ChangeListener onChange_;
    bool runCounts_ = false;
    int runTempo_ = 100;
    std::string runInputMode_;
    std::string runPracticeMode_;
    std::map<std::string, Scheduler::TimerId> activeHeldNotes_;
    Scheduler::TimerId countInTimer_ = 0;
    ThemeVariables theme_;
};

// The letter of the results screen for a rounded accuracy in percent.
const char* gradeLetter(long accuracy);

}  // namespace lido::play
