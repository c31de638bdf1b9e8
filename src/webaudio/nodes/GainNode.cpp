#include "webaudio/nodes/GainNode.h"

#include <cfloat>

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
    if (in.silent || (constant && g[0] == 0.f)) {
        out.silence(in.channels);
        return;
    }
    out.setChannels(in.channels);
    out.silent = false;
    for (int c = 0; c < in.channels; ++c) {
        const float* x = in.channel(c);
        float* y = out.channel(c);
        if (constant) {
            const float k = g[0];
            for (size_t i = 0; i < kRenderQuantum; ++i) y[i] = k * x[i];
        } else {
            for (size_t i = 0; i < kRenderQuantum; ++i) y[i] = g[i] * x[i];
        }
    }
}

}  // namespace wa
