/*
 * Multiplies audio by the a-rate gain parameter, either from the input into the output in
 * process(), or in place on samples a source has already written into this node's output via
 * scaleOutputInPlace. A silent bus, or a constant gain of exactly zero, gives a silent output
 * without touching samples.
 */
#include "webaudio/nodes/GainNode.h"

#include <cfloat>

#include "webaudio/dsp/VectorKernels.h"

namespace wa {

GainNode::GainNode(BaseAudioContext& context)
    : AudioNode(context, 1, 1, ChannelConfig{}),
      gain_(*this, "gain", 1.f, -FLT_MAX, FLT_MAX, AutomationRate::ARate) {
    registerParam(gain_);
}

void GainNode::process(const RenderQuantum& q) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    bool constant;
    const float* g = gain_.process(q, constant);
    // The gain is processed before this test, so its automation advances on silent quanta too.
    if (in.silent || (constant && g[0] == 0.f)) {
        out.silence(in.channels);
        return;
    }
    out.setChannels(in.channels);
    out.silent = false;
    const VectorKernels& v = vectorKernels();
    for (int c = 0; c < in.channels; ++c) {
        if (constant) v.scale(in.channel(c), g[0], out.channel(c), kRenderQuantum);
        else v.multiply(in.channel(c), g, out.channel(c), kRenderQuantum);
    }
}

void GainNode::scaleOutputInPlace(const RenderQuantum& q) {
    AudioBus& out = output(0);
    bool constant;
    const float* g = gain_.process(q, constant);
    // Silence is judged from the output bus here, since the source has rendered straight into it.
    if (out.silent || (constant && g[0] == 0.f)) {
        out.silence(out.channels);
        return;
    }
    const VectorKernels& v = vectorKernels();
    for (int c = 0; c < out.channels; ++c) {
        if (constant) v.scale(out.channel(c), g[0], out.channel(c), kRenderQuantum);
        else v.multiply(out.channel(c), g, out.channel(c), kRenderQuantum);
    }
}

}  // namespace wa
