/*
 * Renders an offline audio context up to a virtual scheduler's time. The constructor pins audio
 * time zero on the scheduler's timeline and installs a frame hook, and each frame or advance then
 * renders forward from there.
 */
#include "audio/LockStep.h"

#include <algorithm>
#include <cmath>

namespace lido {

LockStep::LockStep(VirtualScheduler& scheduler, wa::OfflineAudioContext& context)
    : scheduler_(scheduler),
      context_(context),
      originMs_(scheduler.monotonicMs() - context.currentTime() * 1000),
      rendered_(static_cast<size_t>(context.currentFrame())) {
    scheduler_.setFrameHook([this](double frameMs) { renderUntil(frameMs); });
}

LockStep::~LockStep() { scheduler_.setFrameHook(nullptr); }

void LockStep::renderUntil(double monotonicMs) {
    const double seconds = (monotonicMs - originMs_) / 1000;
    // Times before the origin clamp to frame 0; e.g. 16 ms past it at 48000 Hz gives 768 frames.
    const auto target = static_cast<size_t>(std::llround(std::max(0.0, seconds) * context_.sampleRate()));
    if (target > rendered_) rendered_ += context_.renderFrames(target - rendered_);
}

void LockStep::step() { scheduler_.runFrame(); }

void LockStep::steps(int frames) {
    for (int i = 0; i < frames; ++i) step();
}

void LockStep::advance(double ms) {
    scheduler_.advance(ms);
    renderUntil(scheduler_.monotonicMs());
}

}  // namespace lido
