/*
 * Keeps the offset that frameAt adds to ms × framesPerMs. reset pins the offset to one
 * observation, and each later observe steps it one frame toward the highest
 * frames-minus-scaled-time sample of this two-second window or the previous one.
 */
#include "audio/AudioClockMap.h"

#include <algorithm>
#include <cmath>

namespace lido {

void AudioClockMap::reset(double nowMs, int64_t renderedFrames) {
    offset_ = double(renderedFrames) - nowMs * framesPerMs_;
    windowStartMs_ = nowMs;
    windowMax_ = lastWindowMax_ = offset_;
    valid_ = true;
}

bool AudioClockMap::observe(double nowMs, int64_t renderedFrames) {
    if (!valid_) {
        reset(nowMs, renderedFrames);
        return true;
    }
    const double sample = double(renderedFrames) - nowMs * framesPerMs_;
    windowMax_ = std::max(windowMax_, sample);
    if (nowMs - windowStartMs_ >= kWindowMs) {
        lastWindowMax_ = windowMax_;
        windowMax_ = sample;
        windowStartMs_ = nowMs;
    }
    // The leading edge of the bursts over the last window or two.
    const double edge = std::max(windowMax_, lastWindowMax_);
    const double gap = edge - offset_;
    if (std::abs(gap) <= kDeadBand) return false;
    // A 3000-frame gap closes only down to 1024, which takes 1976 calls.
    offset_ += gap > 0 ? 1 : -1;
    return true;
}

}  // namespace lido
