#pragma once

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "play/Song.h"
#include "time/Scheduler.h"

class QImage;

namespace lido::play {

// Reads a theme variable of the screen by name ("--accent"); empty when unset.
using ThemeVariables = std::function<QString(const QString& name)>;

// The play-along game: loads a song, counts in four beats, keeps the song
// clock in beats on the scheduler's monotonic clock, grades each note the
// user plays, sounds the notes that hit through its two callbacks, marks the
// notes that pass unplayed as missed and declares the song finished.
class SongPlayer {
public:
    enum class State { Idle, Countdown, Playing, Finished };

    using NoteOnCallback = std::function<void(const std::string& note, double velocity)>;
    using NoteOffCallback = std::function<void(const std::string& note)>;

    struct NoteState {
        bool hit = false;
        bool missed = false;
        std::string grade;  // empty, "PERFECT", "GREAT" or "GOOD"
        // The grade flash on the highway: when it began, and whether it has run out.
        std::optional<double> flashTime;
        bool flashDone = false;
    };

    struct HitResult {
        std::string grade;
        int combo = 0;
        long score = 0;  // rounded, halves up
    };

    SongPlayer(Scheduler& scheduler, NoteOnCallback onNoteOn, NoteOffCallback onNoteOff);
    ~SongPlayer();
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    void load(const Song& song);
    void start();
    void stop();
    std::optional<HitResult> checkHit(const std::string& note);
    void update();
    void setExpression(double value) { lidExpression = value; }
    void setLidKeyHeld(bool held) { lidKeyHeld = held; }
    // Draws the note highway for this frame on the image (see NoteHighway).
    void render(QImage* image);
    void setTheme(ThemeVariables theme) { theme_ = std::move(theme); }

    // Beats since the end of the count-in (negative during it).
    double songBeat() const;
    bool hasSong() const { return song_.has_value(); }
    const Song* song() const { return song_ ? &*song_ : nullptr; }
    const std::vector<std::string>& lanes() const { return lanes_; }
    // Hits over judged notes, in percent, rounded; `whenNoneJudged` before any.
    long accuracy(long whenNoneJudged) const;
    // The score as shown: rounded to a whole number, halves up.
    long shownScore() const;
    size_t soundingHitNotes() const { return activeHeldNotes_.size(); }
    double monotonicMs() const { return scheduler_.monotonicMs(); }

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
    std::string inputMode = "keyboard";  // keyboard, lid or autoplay
    double lidExpression = 0;
    bool lidKeyHeld = false;

private:
    void resetRun();
    void updateLidPlay(double beat);
    void updateAutoplay(double beat);

    Scheduler& scheduler_;
    NoteOnCallback onNoteOn_;
    NoteOffCallback onNoteOff_;
    std::optional<Song> song_;
    std::vector<std::string> lanes_;
    double songEnd_ = 0;
    std::map<std::string, Scheduler::TimerId> activeHeldNotes_;
    Scheduler::TimerId countInTimer_ = 0;
    ThemeVariables theme_;
};

// The letter of the results screen for a rounded accuracy in percent.
const char* gradeLetter(long accuracy);

}  // namespace lido::play
