/*
 * Renders a scheduled source whose output is its a-rate offset parameter, zero outside the frames
 * where the source plays.
 */
#include "webaudio/nodes/ConstantSourceNode.h"

#include <algorithm>
#include <cfloat>

namespace wa {

ConstantSourceNode::ConstantSourceNode(BaseAudioContext& context)
    : AudioScheduledSourceNode(context, 1),
      offset_(*this, "offset", 1.f, -FLT_MAX, FLT_MAX, AutomationRate::ARate) {
    registerParam(offset_);
}

void ConstantSourceNode::process(const RenderQuantum& q) {
    AudioBus& out = output(0);
    const Span span = playingSpan(q);
    // An empty span returns before offset_ is processed, so the parameter is not advanced in such
    // quanta.
    if (span.empty()) {
        out.silence(1);
        return;
    }
    bool constant;
    const float* v = offset_.process(q, constant);
    out.setChannels(1);
    out.silent = false;
    float* y = out.channel(0);
    std::fill(y, y + span.begin, 0.f);
    if (constant) std::fill(y + span.begin, y + span.end, v[0]);
    else std::copy(v + span.begin, v + span.end, y + span.begin);
    std::fill(y + span.end, y + kRenderQuantum, 0.f);
}

}  // namespace wa
