#pragma once

#include <functional>
#include <memory>

#include "AudioRig.h"
#include "Signal.h"
#include "audio/Guitar.h"

namespace lido::test {

// A guitar on the lock-stepped engine, updated every display frame as the
// controller does, with the reverb off so the output is the guitar alone.
struct GuitarRig {
    explicit GuitarRig(double seconds = 8) : rig(seconds) {
        rig.start();
        rig.engine.setReverb(0);
        rig.play(500);  // the wet send has died away
        engineNodes = liveNodes();
        guitar = std::make_unique<Guitar>(rig.engine, rig.scheduler);
        displayLoop = [this](double) {
            if (guitar) guitar->update();
            rig.scheduler.requestAnimationFrame(displayLoop);
        };
        rig.scheduler.requestAnimationFrame(displayLoop);
    }

    void express(ExpressionMode mode, double e) {
        rig.engine.expressionMode = mode;
        rig.engine.setExpression(e);
        rig.engine.setReverb(0);
    }
    // Output level over the last ms milliseconds.
    double level(double ms) const { return rms(rig.output() + rig.now() - AudioRig::frames(ms), AudioRig::frames(ms)); }
    // The last `frames` rendered samples.
    const float* last(size_t frames) const { return rig.output() + rig.now() - frames; }
    size_t liveNodes() const { return rig.offline->liveNodeCount(); }
    GuitarEffects& fx() { return *guitar->effects; }
    // A quiet tone into the chain. Nodes with nothing to process leave their
    // parameters' values where they were; with the tone flowing every node
    // of the chain renders, and the values read are current.
    void feedTone() {
        wa::BaseAudioContext& ctx = *rig.engine.ctx;
        tone = ctx.createOscillator();
        tone->frequency().setValue(220);
        auto level = ctx.createGain();
        level->gain().setValue(0.05f);
        tone->connect(*level);
        level->connect(*guitar->effects->input);
        tone->start();
    }
    void play(double ms) { rig.play(ms); }

    AudioRig rig;
    size_t engineNodes = 0;
    std::unique_ptr<Guitar> guitar;
    std::function<void(double)> displayLoop;
    std::shared_ptr<wa::OscillatorNode> tone;
};

// Frequency of the strongest component within ±rangeCents of hz.
inline double pitchNear(const float* x, size_t n, double hz, double rangeCents = 100) {
    return peakFrequencyNear(x, n, AudioRig::kSampleRate, hz, rangeCents);
}

}  // namespace lido::test
