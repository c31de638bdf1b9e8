#pragma once

#include <optional>

namespace lido::play {

// The song's clock as a transport. Its position runs in "performance beats"
// from 0 at the start, at a rate (the tempo as a share of the song's own),
// on the monotonic millisecond clock; it can be held at a point ahead, and
// can map its position onto an A-B loop, pass after pass. Everything that
// follows the song (grading, highway, lid lane, accompaniment, count-in,
// loop) reads this one transport, so a tempo change or a wait moves them all
// at once and never makes the position jump.
//
// Without a loop the song beat is the start beat plus the position. With a
// loop from beat A to beat B with a count-in bar of C beats and a tail of T
// beats, the first pass plays the song from A − C to B + T, and every later
// pass from A − C + T to B + T: the tail lets the last notes of a pass be
// played a little late, and the next pass's count-in is shorter by as much,
// so from B to A there is always exactly one bar.
class SongTransport {
public:
    struct Loop {
        double from = 0;     // A, song beats
        double to = 0;       // B
        double countIn = 4;  // C
        double tail = 0;     // T, at most C
    };

    explicit SongTransport(double beatMs = 500) : beatMs_(beatMs) {}

    // Milliseconds per beat at the song's own tempo.
    void setBeatMs(double beatMs) { beatMs_ = beatMs; }
    double beatMs() const { return beatMs_; }

    // Runs from song beat `fromBeat` at `ms`, straight on; no hold.
    void start(double ms, double fromBeat);
    // Runs the loop from the start of its first pass at `ms`; no hold.
    void startLoop(double ms, const Loop& loop);
    // Goes on straight from where the loop is now.
    void leaveLoop(double ms);

    // The rate from `ms` on; the position at `ms` stays where it is.
    void setRate(double ms, double rate);
    double rate() const { return rate_; }
    // Real milliseconds per song beat at the present rate.
    double msPerBeat() const { return beatMs_ / rate_; }

    // Stops at `perf` when the position gets there, until released.
    void holdAt(double perf) { hold_ = perf; }
    // Goes on: from the hold point at `ms` if it had got there, otherwise
    // without a break.
    void release(double ms);
    std::optional<double> holdPoint() const { return hold_; }
    bool holding(double ms) const { return hold_ && straightAt(ms) >= *hold_; }

    // The position at a moment.
    double perfAt(double ms) const;
    // The moment the position reaches `perf`, holds aside.
    double msAt(double perf) const { return anchorMs_ + (perf - anchorPerf_) * beatMs_ / rate_; }

    const std::optional<Loop>& loop() const { return loop_; }
    // The pass a position belongs to (always 0 without a loop), where it
    // begins and where it ends (unbounded without a loop).
    int passAt(double perf) const;
    double passStart(int pass) const;
    double passEnd(int pass) const;
    // The song beat at a position, and the position of a song beat in a pass.
    double songAt(double perf) const;
    double perfOf(int pass, double songBeat) const;
    double songBeatAt(double ms) const { return songAt(perfAt(ms)); }

private:
    double straightAt(double ms) const { return anchorPerf_ + (ms - anchorMs_) * rate_ / beatMs_; }
    double firstPassLength() const { return loop_->countIn + (loop_->to - loop_->from) + loop_->tail; }
    double passLength() const { return loop_->countIn + (loop_->to - loop_->from); }

    double beatMs_;
    double rate_ = 1;
    double anchorMs_ = 0;
    double anchorPerf_ = 0;
    double origin_ = 0;  // the song beat at position 0 without a loop
    std::optional<double> hold_;
    std::optional<Loop> loop_;
};

}  // namespace lido::play
