#pragma once

#include <memory>

#include "webaudio/dsp/OscillatorKernel.h"
#include "webaudio/dsp/PeriodicWave.h"
#include "webaudio/nodes/AudioScheduledSourceNode.h"

namespace wa {

enum class OscillatorType { Sine, Square, Sawtooth, Triangle, Custom };

class OscillatorNode final : public AudioScheduledSourceNode {
public:
    explicit OscillatorNode(BaseAudioContext& context);

    OscillatorType type() const { return type_; }
    // Custom is set only through setPeriodicWave.
    Result setType(OscillatorType type);
    void setPeriodicWave(std::shared_ptr<const PeriodicWave> wave);
    AudioParam& frequency() { return frequency_; }
    AudioParam& detune() { return detune_; }

    bool outputMayBeMultichannel(bool) const override { return false; }
    void process(const RenderQuantum& q) override;
    // Renders the quantum into `out` (mono) instead of the node's own output,
    // for a gain that is the only node hearing it; with `gain` (a value per
    // frame of the quantum) each frame comes out multiplied by it.
    void processInto(const RenderQuantum& q, AudioBus& out, const float* gain = nullptr);
    // The quantum times `gain` per frame, or else times `scale`, added to
    // the mono plane `mix` (or written to it, with add false): for a gain
    // that only this oscillator feeds, and that only one mix hears.
    void mixInto(const RenderQuantum& q, float* mix, const float* gain, float scale, bool add);

private:
    // The n frames from where it plays in the quantum, through `gain`.
    void render(const RenderQuantum& q, float* y, size_t n, const FrameGain& gain);
    void useWave(std::shared_ptr<const PeriodicWave> wave);

    OscillatorType type_ = OscillatorType::Sine;
    std::shared_ptr<const PeriodicWave> wave_;
    AudioParam frequency_;
    AudioParam detune_;
    OscillatorKernel kernel_;  // render thread
};

}  // namespace wa
