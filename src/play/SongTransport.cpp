/*
 * Position is a straight line from an anchor, anchorPerf_ plus elapsed ms times rate_ over
 * beatMs_, capped by an optional hold and mapped to song beats by a plain offset or by the loop's
 * passes. Each change of rate, hold or loop first re-anchors at the given moment.
 */
#include "play/SongTransport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lido::play {

void SongTransport::start(double ms, double fromBeat) {
    anchorMs_ = ms;
    anchorPerf_ = 0;
    origin_ = fromBeat;
    hold_.reset();
    loop_.reset();
}

void SongTransport::startLoop(double ms, const Loop& loop) {
    start(ms, loop.from - loop.countIn);
    loop_ = loop;
    loop_->tail = std::clamp(loop.tail, 0.0, loop.countIn);
}

void SongTransport::leaveLoop(double ms) {
    if (!loop_) return;
    const double perf = perfAt(ms);
    // Both values are taken while the loop is still set; origin_ then makes the loop-free songAt
    // give the same song beat at this position.
    const double song = songAt(perf);
    loop_.reset();
    anchorMs_ = ms;
    anchorPerf_ = perf;
    origin_ = song - perf;
    hold_.reset();
}

void SongTransport::setRate(double ms, double rate) {
    if (!(rate > 0)) return;
    anchorPerf_ = perfAt(ms);
    anchorMs_ = ms;
    rate_ = rate;
}

void SongTransport::release(double ms) {
    if (!hold_) return;
    if (holding(ms)) {
        anchorPerf_ = *hold_;
        anchorMs_ = ms;
    }
    hold_.reset();
}

double SongTransport::perfAt(double ms) const {
    const double straight = straightAt(ms);
    // A hold behind the anchor cannot pull the position back: with anchor 10 and hold 8 the cap is
    // 10.
    return hold_ ? std::min(straight, std::max(*hold_, anchorPerf_)) : straight;
}

int SongTransport::passAt(double perf) const {
    if (!loop_ || perf < firstPassLength()) return 0;
    const double pass = 1 + std::floor((perf - firstPassLength()) / passLength());
    return int(std::min(pass, double(std::numeric_limits<int>::max())));
}

double SongTransport::passStart(int pass) const {
    if (!loop_ || pass <= 0) return 0;
    return firstPassLength() + double(pass - 1) * passLength();
}

double SongTransport::passEnd(int pass) const {
    if (!loop_) return std::numeric_limits<double>::infinity();
    return passStart(pass + 1);
}

double SongTransport::songAt(double perf) const {
    if (!loop_) return origin_ + perf;
    const int pass = passAt(perf);
    const double first = loop_->from - loop_->countIn;
    // Example with A 8, B 16, C 4, T 1: passes start at 0, 13 and 25, so position 30 is pass 2 and
    // song beat 4 + 1 + 5 = 10.
    return pass == 0 ? first + perf : first + loop_->tail + (perf - passStart(pass));
}

double SongTransport::perfOf(int pass, double songBeat) const {
    if (!loop_) return songBeat - origin_;
    const double first = loop_->from - loop_->countIn;
    return pass <= 0 ? songBeat - first : passStart(pass) + songBeat - (first + loop_->tail);
}

}  // namespace lido::play
