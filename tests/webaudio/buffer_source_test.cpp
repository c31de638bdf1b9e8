// Buffer playback at a rate: a ramp buffer read back gives its read
// positions, so every frame shows where playback was.
#include <gtest/gtest.h>

#include <cmath>

#include "webaudio/WebAudio.h"

namespace {

constexpr float kRate = 48000;

struct Playback {
    std::unique_ptr<wa::OfflineAudioContext> ctx;
    std::shared_ptr<wa::AudioBufferSourceNode> source;
    Playback(size_t bufferFrames, size_t renderFrames, float rate) {
        ctx = wa::OfflineAudioContext::create(1, renderFrames, kRate);
        auto ramp = ctx->createBuffer(1, bufferFrames, kRate);
        for (size_t i = 0; i < bufferFrames; ++i) ramp->getChannelData(0)[i] = float(i);
        source = ctx->createBufferSource();
        source->setBuffer(ramp);
        source->playbackRate().setValue(rate);
        source->connect(ctx->destination());
    }
};

// Cases by buffer length, rate, loop points (seconds of the buffer).
struct Case {
    size_t bufferFrames;
    float rate;
    bool loop;
    double loopStart, loopEnd;
    double offset = 0;  // where a source that does not loop starts (seconds)
};

TEST(BufferSource, EveryFrameReadsItsPositionUpToTheEndOrAroundTheLoop) {
    const Case cases[] = {
        {1000, 0.75f, false, 0, 0},                    // slower: runs out mid-quantum
        {1000, 1.0f, false, 0, 0},                     // whole frames
        {1000, 1.0f, false, 0, 0, 100.5 / kRate},      // the buffer's rate between its frames
        {1000, 1.0f, false, 0, 0, 333 / kRate},        // the buffer's rate from a later frame
        {1000, 2.5f, false, 0, 0},                     // faster
        {600, 0.6f, true, 0, 0},                       // loops the whole buffer
        {2000, 1.3f, true, 200 / kRate, 700 / kRate},  // loops a span
    };
    for (const Case& c : cases) {
        const size_t frames = 4096;
        Playback p(c.bufferFrames, frames, c.rate);
        p.source->setLoop(c.loop);
        if (c.loop) {
            ASSERT_TRUE(p.source->setLoopPoints(c.loopStart, c.loopEnd));
        }
        // A looping source starts at its loop start.
        p.source->start(0, c.loop ? c.loopStart : c.offset);
        const float* y = p.ctx->startRendering()->getChannelData(0);
        const double lo = c.loop && c.loopEnd > c.loopStart ? c.loopStart * kRate : 0;
        const double hi = c.loop && c.loopEnd > c.loopStart ? c.loopEnd * kRate : double(c.bufferFrames);
        double position = c.loop ? lo : c.offset * kRate;
        for (size_t k = 0; k < frames; ++k) {
            float expected;
            if (c.loop) {
                if (position >= hi) position = lo + std::fmod(position - lo, hi - lo);
                const double next = std::floor(position) + 1;
                // Between the loop's last frame and its first the read blends into the start.
                expected = next < hi ? float(position) : float(std::floor(position) + (lo - std::floor(position)) * (position - std::floor(position)));
            } else if (position < double(c.bufferFrames - 1)) {
                expected = float(position);
            } else {
                // Past the last frame it holds; past the end, silence.
                expected = position < double(c.bufferFrames) ? float(c.bufferFrames - 1) : 0.f;
            }
            ASSERT_NEAR(y[k], expected, 2e-3 * std::max(1.0, std::fabs(double(expected))))
                << "buffer " << c.bufferFrames << " rate " << c.rate << " loop " << c.loop << " frame " << k;
            position += c.rate;
        }
    }
}

}  // namespace
