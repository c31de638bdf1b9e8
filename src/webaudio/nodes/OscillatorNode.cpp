/*
 * Generates a periodic waveform for a scheduled source from a-rate frequency and detune
 * parameters. The wave is owned on the control thread and handed to the kernel by a posted command
 * that keeps the previous wave alive. processInto fills a bus and mixInto writes or adds into a
 * caller's buffer with optional per-frame gain; both clip to the playing span and call render,
 * which picks the cheapest kernel path.
 */
#include "webaudio/nodes/OscillatorNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "webaudio/BaseAudioContext.h"
#include "webaudio/dsp/VectorKernels.h"

namespace wa {
namespace {

// Any type other than the three listed, Custom included, falls back to Sine.
OscillatorShape shapeOf(OscillatorType t) {
    switch (t) {
    case OscillatorType::Square: return OscillatorShape::Square;
    case OscillatorType::Sawtooth: return OscillatorShape::Sawtooth;
    case OscillatorType::Triangle: return OscillatorShape::Triangle;
    default: return OscillatorShape::Sine;
    }
}

// detune is in cents; 1200 * log2(FLT_MAX) bounds it.
constexpr float kMaxDetune = 153600.f;

}  // namespace

OscillatorNode::OscillatorNode(BaseAudioContext& context)
    : AudioScheduledSourceNode(context, 1),
      frequency_(*this, "frequency", 440.f, -context.sampleRate() / 2, context.sampleRate() / 2, AutomationRate::ARate),
      detune_(*this, "detune", 0.f, -kMaxDetune, kMaxDetune, AutomationRate::ARate) {
    registerParam(frequency_);
    registerParam(detune_);
    wave_ = PeriodicWave::basic(OscillatorShape::Sine, context.sampleRate());
    kernel_.setWave(wave_.get());
}

void OscillatorNode::useWave(std::shared_ptr<const PeriodicWave> wave) {
    const PeriodicWave* raw = wave.get();
    std::shared_ptr<const PeriodicWave> old = std::move(wave_);
    wave_ = std::move(wave);
    context().post([this, raw, old = std::move(old)] { kernel_.setWave(raw); });
}

Result OscillatorNode::setType(OscillatorType type) {
    if (type == OscillatorType::Custom)
        return Result::fail(Error::InvalidState, "a custom wave is set with setPeriodicWave");
    // The same type returns early, so no new wave is built.
    if (type == type_) return Result::ok();
    type_ = type;
    useWave(PeriodicWave::basic(shapeOf(type), context().sampleRate()));
    return Result::ok();
}

void OscillatorNode::setPeriodicWave(std::shared_ptr<const PeriodicWave> wave) {
    // A null wave is ignored: type and wave stay as they were.
    if (!wave) return;
    type_ = OscillatorType::Custom;
    useWave(std::move(wave));
}

void OscillatorNode::process(const RenderQuantum& q) { processInto(q, output(0)); }

void OscillatorNode::processInto(const RenderQuantum& q, AudioBus& out, const float* gain) {
    const Span span = playingSpan(q);
    if (span.empty()) {
        out.silence(1);
        return;
    }
    out.setChannels(1);
    out.silent = false;
    float* y = out.channel(0);
    std::fill(y, y + span.begin, 0.f);
    FrameGain g;
    if (gain) g.perFrame = gain + span.begin;
    render(q, y + span.begin, span.end - span.begin, g);
    std::fill(y + span.end, y + kRenderQuantum, 0.f);
}

void OscillatorNode::mixInto(const RenderQuantum& q, float* mix, const float* gain, float scale, bool add) {
    const Span span = playingSpan(q);
    // When overwriting, frames outside the span are zeroed first; when adding, they are left as
    // they are.
    if (!add) {
        std::fill(mix, mix + span.begin, 0.f);
        std::fill(mix + span.end, mix + kRenderQuantum, 0.f);
    }
    if (span.empty()) return;
    const FrameGain g{gain ? gain + span.begin : nullptr, scale, add};
    render(q, mix + span.begin, span.end - span.begin, g);
}

void OscillatorNode::render(const RenderQuantum& q, float* y, size_t n, const FrameGain& gain) {
    bool fConst, dConst;
    const float* f = frequency_.process(q, fConst);
    const float* d = detune_.process(q, dConst);
    if (fConst && dConst) {
        // Computed once: hz = f * 2^(d/1200); 440 Hz with 1200 cents gives 880 Hz, and zero detune
        // skips exp2.
        const float hz = d[0] == 0.f ? f[0] : static_cast<float>(f[0] * std::exp2(double(d[0]) / 1200.0));
        kernel_.processConstant(hz, y, n, gain);
        return;
    }
    // In the quantum where it starts, the oscillator reads its frequencies
    // from the start of the quantum, as the browser engines do: the frame
    // that starts it takes the first value of the quantum.
    if ((!dConst || d[0] == 0.f) &&
        kernel_.processInOnePass(fConst ? nullptr : f, f[0], dConst ? nullptr : d, y, n, gain))
        return;
    // On the stack, where it stays in the nearest cache from one
    // oscillator to the next.
    alignas(64) float hz[kRenderQuantum];
    // A constant detune becomes one factor for every frame; -1200 cents halves each frequency.
    if (dConst) {
        const float scale = d[0] == 0.f ? 1.f : std::exp2(d[0] / 1200.f);
        for (size_t i = 0; i < n; ++i) hz[i] = f[i] * scale;
    } else {
        // Detune moves here; a constant frequency is passed as null, with its value in f[0].
        vectorKernels().detune(fConst ? nullptr : f, f[0], d, hz, n);
    }
    kernel_.process(hz, y, n, gain);
}

}  // namespace wa
