#pragma once

#include <algorithm>
#include <cmath>
#include <functional>

#include "AudioRig.h"
#include "Signal.h"
#include "audio/ExpressionMode.h"

namespace lido::test {

// An instrument on the lock-stepped engine, updated every display frame as
// the controller does, with the reverb off so the output is the instrument
// alone.
template <class I>
struct InstrumentRig {
    struct Options {
        double seconds = 8;
        bool displayFrames = true;
    };

    template <class... Extra>
    explicit InstrumentRig(Options options, Extra... extra)
        : rig(options.seconds), instrument(rig.engine, rig.scheduler, extra...) {
        rig.start();
        rig.engine.setReverb(0);
        rig.play(500);  // the wet send has died away
        baseline = liveNodes();
        if (options.displayFrames) {
            displayLoop = [this](double) {
                instrument.update();
                rig.scheduler.requestAnimationFrame(displayLoop);
            };
            rig.scheduler.requestAnimationFrame(displayLoop);
        }
    }
    InstrumentRig() : InstrumentRig(Options{}) {}

    void express(ExpressionMode mode, double e) {
        rig.engine.expressionMode = mode;
        rig.engine.setExpression(e);
        rig.engine.setReverb(0);
    }

    // The output since `from` (a frame index), and over the last ms.
    const float* since(size_t from) const { return rig.output() + from; }
    const float* last(double ms) const { return rig.output() + rig.now() - AudioRig::frames(ms); }
    double level(double ms) const { return rms(last(ms), AudioRig::frames(ms)); }
    // Frequency of the strongest component near hz over the last ms.
    double pitchNear(double hz, double ms, double rangeCents = 350) const {
        return peakFrequencyNear(last(ms), AudioRig::frames(ms), AudioRig::kSampleRate, hz, rangeCents);
    }
    double amplitude(double hz, double ms) const {
        return amplitudeAt(last(ms), AudioRig::frames(ms), AudioRig::kSampleRate, hz);
    }
    bool allFinite(size_t from) const {
        return std::all_of(since(from), rig.output() + rig.now(), [](float s) { return std::isfinite(s); });
    }
    size_t liveNodes() const { return rig.offline->liveNodeCount(); }
    // The audio frame the next note starts at (the context's present time).
    size_t audioFrame() const { return static_cast<size_t>(rig.offline->currentFrame()); }

    AudioRig rig;
    I instrument;
    size_t baseline = 0;
    std::function<void(double)> displayLoop;
};

}  // namespace lido::test
