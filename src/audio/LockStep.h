#pragma once

#include <cstddef>
#include <cstdint>

#include "time/VirtualScheduler.h"
#include "webaudio/OfflineAudioContext.h"

namespace lido {

// Keeps an offline audio context in step with a virtual scheduler, the way
// the audio device keeps up with the display in the running application: at
// every display frame the audio up to the frame's time is rendered before
// the frame's callbacks run, so they read a current `currentTime`. The context's
// present time is taken to be the scheduler's present moment when the
// LockStep is made. While it exists it owns the scheduler's frame hook.
class LockStep {
public:
    LockStep(VirtualScheduler& scheduler, wa::OfflineAudioContext& context);
    ~LockStep();
    LockStep(const LockStep&) = delete;
    LockStep& operator=(const LockStep&) = delete;

    // One display frame: the timers due before it, its audio, its callbacks.
    void step();
    void steps(int frames);
    // Any span of time; audio is rendered up to its end.
    void advance(double ms);

    // Frames rendered so far (the context renders whole 128-frame quanta,
    // so its `currentTime` may be up to one quantum ahead of this).
    size_t renderedFrames() const { return rendered_; }

private:
    void renderUntil(double monotonicMs);

    VirtualScheduler& scheduler_;
    wa::OfflineAudioContext& context_;
    double originMs_;
    size_t rendered_;
};

}  // namespace lido
