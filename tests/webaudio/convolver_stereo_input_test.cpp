// A convolver keeps state for a second input channel only once something
// that can carry one is connected upstream of it, and then hears it.
#include <gtest/gtest.h>

#include <functional>

#include "webaudio/WebAudio.h"

namespace {

constexpr float kRate = 48000;

// Each channel c gets one unit click at frame c. With one channel, this is a click at frame 0,
// which passes the input through unchanged.
std::shared_ptr<wa::AudioBuffer> clicks(wa::BaseAudioContext& ctx, int channels, size_t frames) {
    auto buffer = ctx.createBuffer(channels, frames, kRate);
    for (int c = 0; c < channels; ++c) buffer->getChannelData(c)[c] = 1.0f;
    return buffer;
}

// This renderer writes nothing and returns false. It exists only so a hosted source can be given a
// renderer.
struct Silence : wa::HostedRenderer {
    bool render(float* const*, int, size_t) override { return false; }
};

TEST(ConvolverStereoInput, PreparedOnlyWhenSomethingUpstreamCanCarryTwoChannels) {
    struct Case {
        const char* name;
        bool stereo;
        // Each case builds its source in its own fresh context.
        std::function<std::shared_ptr<wa::AudioNode>(wa::OfflineAudioContext&)> source;
    };
    const Case cases[] = {
        {"oscillator", false, [](wa::OfflineAudioContext& c) { return c.createOscillator(); }},
        {"mono hosted source", false, [](wa::OfflineAudioContext& c) { return c.createHostedSource(1); }},
        {"stereo hosted source without a renderer", false,
         [](wa::OfflineAudioContext& c) { return c.createHostedSource(2); }},
        {"buffer source", true, [](wa::OfflineAudioContext& c) { return c.createBufferSource(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = wa::OfflineAudioContext::create(2, 1024, kRate);
        auto convolver = ctx->createConvolver();
        ASSERT_TRUE(convolver->setBuffer(clicks(*ctx, 2, 4800)));
        auto gain = ctx->createGain();
        gain->connect(*convolver);
        convolver->connect(ctx->destination());
        // With only the gain upstream and no source behind it, no second channel is prepared yet.
        EXPECT_FALSE(convolver->takesStereoInput());
        auto source = c.source(*ctx);
        source->connect(*gain);
        // In these cases only the buffer source turns stereo input on; a two-channel hosted source
        // with no renderer does not.
        EXPECT_EQ(convolver->takesStereoInput(), c.stereo);
        if (auto* hosted = dynamic_cast<wa::HostedSourceNode*>(source.get())) {
            hosted->setRenderer(std::make_shared<Silence>());
            // Once a renderer is set, the hosted source counts by its channel count, so only the
            // two-channel one turns stereo input on.
            EXPECT_EQ(convolver->takesStereoInput(), hosted->channelCount() > 1);
        }
        // A node on the way told to make two channels of one.
        gain->setChannelCountMode(wa::ChannelCountMode::Explicit);
        // This holds for every case, including the oscillator and the mono hosted source.
        EXPECT_TRUE(convolver->takesStereoInput());
    }
}

// Each input channel reaches its own side of a two-channel impulse, whether
// the stereo source was connected before or after the impulse was set.
TEST(ConvolverStereoInput, RightChannelIsHeardOnTheRight) {
    // Both orders of connecting the source and setting the impulse must give the same routing.
    for (bool impulseFirst : {true, false}) {
        SCOPED_TRACE(impulseFirst);
        auto ctx = wa::OfflineAudioContext::create(2, 1024, kRate);
        auto convolver = ctx->createConvolver();
        // Without normalization, the unit click passes amplitudes unscaled, so 0.25 stays 0.25.
        convolver->setNormalize(false);
        if (impulseFirst) {
            ASSERT_TRUE(convolver->setBuffer(clicks(*ctx, 1, 256)));
        }
        auto source = ctx->createBufferSource();
        auto input = ctx->createBuffer(2, 512, kRate);
        input->getChannelData(0)[10] = 0.25f;  // left
        input->getChannelData(1)[20] = 0.5f;   // right
        source->setBuffer(input);
        source->connect(*convolver);
        convolver->connect(ctx->destination());
        if (!impulseFirst) {
            ASSERT_TRUE(convolver->setBuffer(clicks(*ctx, 1, 256)));
        }
        source->start(0);
        auto out = ctx->startRendering();
        const float* left = out->getChannelData(0);
        const float* right = out->getChannelData(1);
        // Each click comes out only on its own side at its own frame, with nothing leaking to the
        // other channel.
        EXPECT_NEAR(left[10], 0.25f, 1e-6);
        EXPECT_NEAR(left[20], 0.0f, 1e-6);
        EXPECT_NEAR(right[20], 0.5f, 1e-6);
        EXPECT_NEAR(right[10], 0.0f, 1e-6);
    }
}

}  // namespace
