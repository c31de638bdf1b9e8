/*
 * Shapes each input channel through a curve of values, with the curve and the oversampling changed
 * on the control side and handed to the render thread by posted commands. setCurve and
 * setOversample keep copies for the getters and post closures that update every kernel plus the
 * render-thread curve pointer and size. process reads only those render-thread fields: with no
 * curve it copies the input through, else it copies each channel into the output and shapes it in
 * place. A long silent input becomes silence only when the curve maps zero to zero.
 */
#include "webaudio/nodes/WaveShaperNode.h"

#include <algorithm>
#include <cmath>

#include "webaudio/BaseAudioContext.h"

namespace wa {

WaveShaperNode::WaveShaperNode(BaseAudioContext& context) : AudioNode(context, 1, 1, ChannelConfig{}) {}

Result WaveShaperNode::setCurve(const std::vector<float>& curve) {
    // An empty vector is accepted and clears the curve, giving pass-through; only exactly one
    // value is refused.
    if (curve.size() == 1) return Result::fail(Error::InvalidState, "a curve needs at least two values");
    for (float v : curve)
        if (!std::isfinite(v)) return Result::fail(Error::InvalidValue, "curve values must be finite");
    std::shared_ptr<const std::vector<float>> next;
    if (!curve.empty()) next = std::make_shared<const std::vector<float>>(curve);
    const float* data = next ? next->data() : nullptr;
    const size_t size = next ? next->size() : 0;
    std::shared_ptr<const std::vector<float>> old = std::move(curve_);
    curve_ = std::move(next);
    // The replaced curve stays alive inside the command until the render
    // thread has switched over; it is freed back here.
    context().post([this, data, size, old = std::move(old)] {
        for (auto& k : kernels_) k.setCurve(data, size);
        renderCurve_ = data;
        renderCurveSize_ = size;
    });
    return Result::ok();
}

void WaveShaperNode::setOversample(OverSampleType type) {
    oversample_ = type;
    const auto o = type == OverSampleType::X4   ? WaveShaperKernel::Oversample::X4
                   : type == OverSampleType::X2 ? WaveShaperKernel::Oversample::X2
                                                : WaveShaperKernel::Oversample::None;
    context().post([this, o] {
        for (auto& k : kernels_) k.setOversample(o);
    });
}

void WaveShaperNode::process(const RenderQuantum&) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    if (!renderCurve_) {
        out.copyFrom(in);
        return;
    }
    // A curve can map silence to a constant, so silence is not skipped
    // unless the curve's middle is 0 and the resamplers have drained.
    silentRun_ = in.silent ? silentRun_ + kRenderQuantum : 0;
    // The fifth silent quantum in a row is the first checked: its run is 5·kRenderQuantum, past
    // the limit of 4·kRenderQuantum.
    if (in.silent && silentRun_ > 4 * kRenderQuantum) {
        float zero = 0.f, mapped;
        WaveShaperKernel::shape(&zero, &mapped, 1, renderCurve_, renderCurveSize_);
        if (mapped == 0.f) {
            out.silence(channels_);
            return;
        }
    }
    // While silent, the last sounding channel count is kept, so the kernels of those channels go
    // on running on zeros.
    if (!in.silent) channels_ = in.channels;
    out.setChannels(channels_);
    out.silent = false;
    for (int c = 0; c < channels_; ++c) {
        const float* x = !in.silent && c < in.channels ? in.channel(c) : nullptr;
        float* y = out.channel(c);
        if (!x) std::fill(y, y + kRenderQuantum, 0.f);
        else std::copy(x, x + kRenderQuantum, y);
        kernels_[c].process(y, y);
    }
}

}  // namespace wa
