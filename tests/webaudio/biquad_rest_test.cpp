// A biquad whose input stops rings out in full and then rests at exactly 0.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "webaudio/WebAudio.h"

namespace {

constexpr float kRate = 48000;

// A short burst into a filter, rendered through the graph, against the
// same filter run sample by sample over the whole render.
struct Burst {
    wa::BiquadType type;
    float frequency, Q;
};

TEST(BiquadRest, RingOutIsWholeThenExactlySilent) {
    const Burst cases[] = {{wa::BiquadType::Lowpass, 2000.f, 1.f},
                           {wa::BiquadType::Bandpass, 60.f, 3.f},  // rings on past the first second
                           {wa::BiquadType::Peaking, 250.f, 1.2f}};
    for (const Burst& c : cases) {
        const size_t frames = 2 * 48000;
        auto ctx = wa::OfflineAudioContext::create(1, frames, kRate);
        auto buffer = ctx->createBuffer(1, 300, kRate);
        float* x = buffer->getChannelData(0);
        for (size_t i = 0; i < 300; ++i) x[i] = std::sin(0.05f * float(i)) * (i % 7 == 0 ? 1.f : 0.5f);
        auto src = ctx->createBufferSource();
        src->setBuffer(buffer);
        auto filter = ctx->createBiquadFilter();
        filter->setType(c.type);
        filter->frequency().setValue(c.frequency);
        filter->Q().setValue(c.Q);
        filter->gain().setValue(5.f);
        src->connect(*filter);
        filter->connect(ctx->destination());
        src->start(0);
        const float* out = ctx->startRendering()->getChannelData(0);

        wa::BiquadKernel kernel;
        const wa::BiquadCoefficients k = wa::biquadCoefficients(c.type, kRate, c.frequency, c.Q, 5.0, 0.0);
        std::vector<float> in(frames, 0.f), expected(frames);
        std::copy(x, x + 300, in.begin());
        for (size_t i = 0; i < frames; i += 128) kernel.process(in.data() + i, expected.data() + i, 128, k);

        size_t lastSound = 0;
        for (size_t i = 0; i < frames; ++i) {
            ASSERT_EQ(out[i], expected[i]) << "frame " << i;
            if (out[i] != 0.f) lastSound = i;
        }
        EXPECT_GT(lastSound, 300u);
        EXPECT_LT(lastSound, frames - 128) << "the filter should have come to rest";
    }
}

}  // namespace
