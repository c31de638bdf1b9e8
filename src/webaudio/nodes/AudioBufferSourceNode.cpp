#include "webaudio/nodes/AudioBufferSourceNode.h"

#include "webaudio/dsp/LinearRead.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdint>

namespace wa {

AudioBufferSourceNode::AudioBufferSourceNode(BaseAudioContext& context)
    : AudioScheduledSourceNode(context, 1),
      playbackRate_(*this, "playbackRate", 1.f, -FLT_MAX, FLT_MAX, AutomationRate::KRate),
      detune_(*this, "detune", 0.f, -FLT_MAX, FLT_MAX, AutomationRate::KRate) {
    registerParam(playbackRate_);
    registerParam(detune_);
}

Result AudioBufferSourceNode::setBuffer(std::shared_ptr<AudioBuffer> buffer) {
    if (buffer && buffer_) return Result::fail(Error::InvalidState, "the source already has a buffer");
    const AudioBuffer* raw = buffer.get();
    std::shared_ptr<AudioBuffer> old = std::move(buffer_);
    buffer_ = std::move(buffer);
    // The old buffer rides back with the command, so it is freed here.
    context().post([this, raw, old = std::move(old)] { playing_ = raw; });
    return Result::ok();
}

void AudioBufferSourceNode::setLoop(bool loop) {
    loop_ = loop;
    context().post([this, loop] { renderLoop_ = loop; });
}

Result AudioBufferSourceNode::setLoopPoints(double loopStart, double loopEnd) {
    if (!std::isfinite(loopStart) || !std::isfinite(loopEnd))
        return Result::fail(Error::InvalidValue, "loop points must be finite");
    context().post([this, loopStart, loopEnd] {
        loopStart_ = loopStart;
        loopEnd_ = loopEnd;
    });
    return Result::ok();
}

Result AudioBufferSourceNode::start(double when, double offset) {
    if (!std::isfinite(offset) || offset < 0) return Result::fail(Error::InvalidValue, "offset must be finite and not negative");
    if (Result r = AudioScheduledSourceNode::start(when); !r) return r;
    context().post([this, offset] { readIndex_ = offset; begun_ = false; });
    return Result::ok();
}

void AudioBufferSourceNode::process(const RenderQuantum& q) {
    AudioBus& out = output(0);
    const Span span = playingSpan(q);
    const AudioBuffer* buf = playing_;
    if (span.empty() || !buf) {
        out.silence(buf ? buf->numberOfChannels() : 1);
        return;
    }
    if (!begun_) {
        // The offset was given in seconds of the buffer.
        readIndex_ *= buf->sampleRate();
        begun_ = true;
    }
    bool c;
    const float rate = playbackRate_.process(q, c)[0];
    const float cents = detune_.process(q, c)[0];
    const double step = double(rate) * std::exp2(double(cents) / 1200.0) * buf->sampleRate() / q.sampleRate;

    const int channels = std::min(buf->numberOfChannels(), kMaxChannels);
    const auto length = static_cast<double>(buf->length());
    double lo = 0, hi = length;
    if (renderLoop_ && loopEnd_ > loopStart_ && loopStart_ >= 0) {
        lo = std::clamp(loopStart_ * buf->sampleRate(), 0.0, length);
        hi = std::clamp(loopEnd_ * buf->sampleRate(), lo, length);
        if (hi <= lo) { lo = 0; hi = length; }
    }
    const auto last = static_cast<int64_t>(buf->length()) - 1;

    out.setChannels(channels);
    out.silent = false;
    for (int ch = 0; ch < channels; ++ch) std::fill(out.channel(ch), out.channel(ch) + span.begin, 0.f);

    size_t i = span.begin;
    double index = readIndex_;
    bool ranOut = false;
    // Frames that read well inside the buffer (or the loop), with no wrap
    // and no end to watch for, go first: each read position from the
    // first, so no frame waits on the one before it. The positions differ
    // from a running sum by a few 1e-16 of a frame.
    if (step > 0 && index >= lo) {
        const double inner = std::min(renderLoop_ ? hi - 1 : hi, length) - 1;
        const double room = (inner - index) / step;
        if (room > 1 && inner < static_cast<double>(INT32_MAX)) {
            const auto count = static_cast<size_t>(std::min(room - 1, static_cast<double>(span.end - i)));
            // Positions and fractions first, for all channels at once (a
            // plain loop the compiler runs as vectors), then the reads. The
            // positions stay below 2^31 here, so 32-bit indices hold them.
            alignas(16) int32_t base[kRenderQuantum];
            alignas(16) float frac[kRenderQuantum];
            const auto frames = static_cast<int32_t>(count);
            if (step == 1.0 && index == std::floor(index)) {
                // Whole frames at the buffer's own rate: every read lands on a
                // sample, so the frames are the buffer's own.
                const auto first = static_cast<size_t>(index);
                for (int ch = 0; ch < channels; ++ch)
                    std::memcpy(out.channel(ch) + i, buf->getChannelData(ch) + first, count * sizeof(float));
            } else {
                for (int32_t k = 0; k < frames; ++k) {
                    const double position = index + static_cast<double>(k) * step;
                    const auto i0 = static_cast<int32_t>(position);
                    base[k] = i0;
                    frac[k] = static_cast<float>(position - static_cast<double>(i0));
                }
                for (int ch = 0; ch < channels; ++ch)
                    readLinear(buf->getChannelData(ch), base, frac, out.channel(ch) + i, frames);
            }
            index += static_cast<double>(count) * step;
            i += count;
        }
    }
    for (; i < span.end; ++i) {
        if (renderLoop_) {
            if (index >= hi || index < lo) {
                const double width = hi - lo;
                index = lo + std::fmod(std::fmod(index - lo, width) + width, width);
            }
        } else if (index >= length || index < 0) {
            ranOut = true;
            break;
        }
        const auto i0 = static_cast<int64_t>(index);
        const float frac = static_cast<float>(index - static_cast<double>(i0));
        int64_t i1 = i0 + 1;
        if (i1 > last || (renderLoop_ && static_cast<double>(i1) >= hi))
            i1 = renderLoop_ ? static_cast<int64_t>(lo) : i0;
        for (int ch = 0; ch < channels; ++ch) {
            const float* d = buf->getChannelData(ch);
            const float s0 = d[i0], s1 = d[i1];
            out.channel(ch)[i] = s0 + frac * (s1 - s0);
        }
        index += step;
    }
    readIndex_ = index;
    for (int ch = 0; ch < channels; ++ch) std::fill(out.channel(ch) + i, out.channel(ch) + kRenderQuantum, 0.f);
    if (ranOut) finish();
}

}  // namespace wa
