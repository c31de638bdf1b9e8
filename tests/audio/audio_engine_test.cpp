/*
 * Tests for lido::AudioEngine, run through an AudioRig that owns the engine and advances its audio
 * context by play(ms). Each test builds a fresh rig, calls start (which runs init), plays some
 * milliseconds so scheduled parameter changes take effect, then reads AudioParam values, analyser
 * data or the rig's output buffer. The tests cover setters used before init, an init that fails,
 * expression clamping and mode parsing, the dry/wet balance, the volume glide, the reverb impulse,
 * and sound through the whole chain. The last test checks the frequencyBands helper on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "AudioRig.h"
#include "Signal.h"
#include "audio/FrequencyBands.h"

namespace {

using lido::ExpressionMode;
using lido::test::AudioRig;

TEST(AudioEngine, BeforeInitOnlyStoresStateAndReportsNothing) {
    AudioRig rig;
    lido::AudioEngine& engine = rig.engine;
    EXPECT_FALSE(engine.started);
    EXPECT_EQ(engine.ctx, nullptr);
    EXPECT_EQ(engine.expressionMode, ExpressionMode::Pitch);
    EXPECT_EQ(engine.brightness, 0.5);
    EXPECT_FALSE(engine.lastLidAngle.has_value());

    engine.setVolume(50);
    engine.setReverb(100);
    engine.setExpression(0.5);
    engine.setBrightness(80);
    EXPECT_EQ(engine.getExpression(), 0.5);
    // Brightness is given in percent and stored as a fraction: 80 becomes 0.8.
    EXPECT_DOUBLE_EQ(engine.brightness, 0.8);
    EXPECT_TRUE(engine.getFrequencyData().empty());
    EXPECT_TRUE(engine.getTimeDomainData().empty());
    const lido::FrequencyBands bands = engine.getFrequencyBands();
    EXPECT_EQ(bands.bass, 0);
    EXPECT_EQ(bands.mid, 0);
    EXPECT_EQ(bands.treble, 0);

    // Nothing set before the start reaches the chain, which starts at its
    // own values.
    rig.start();
    rig.play(1000);
    EXPECT_FLOAT_EQ(engine.masterGain->gain().value(), 0.7f);
    EXPECT_FLOAT_EQ(engine.dryGain->gain().value(), 0.8f);
    EXPECT_FLOAT_EQ(engine.reverbGain->gain().value(), 0.3f);
    // The analyser gives 1024 spectrum bytes and 2048 waveform bytes; in Web Audio the bin count
    // is half the FFT size.
    EXPECT_EQ(engine.getFrequencyData().size(), 1024u);
    EXPECT_EQ(engine.getTimeDomainData().size(), 2048u);
}

TEST(AudioEngine, InitFailsCleanlyWithoutAContext) {
    // The factory returns an empty pointer, so init has no context and must return false without
    // building any nodes.
    lido::AudioEngine engine([] { return std::unique_ptr<wa::BaseAudioContext>(); });
    EXPECT_FALSE(engine.init());
    EXPECT_FALSE(engine.started);
    EXPECT_EQ(engine.masterGain, nullptr);
    engine.setVolume(20);
    engine.setExpression(0.3);
    EXPECT_EQ(engine.getExpression(), 0.3);
    EXPECT_EQ(engine.getFrequencyBands().treble, 0);
}

TEST(AudioEngine, ExpressionIsClampedAndUnknownModesAreIgnored) {
    AudioRig rig;
    lido::AudioEngine& engine = rig.engine;
    // Each pair is an input and the stored value: expression is clamped to [0, 1].
    const std::pair<double, double> clamps[] = {{1.3, 1}, {-0.2, 0}, {0.25, 0.25}, {1, 1}, {0, 0}};
    for (auto [in, stored] : clamps) {
        engine.setExpression(in);
        EXPECT_EQ(engine.getExpression(), stored) << in;
    }

    engine.setExpressionMode("filter");
    EXPECT_EQ(engine.expressionMode, ExpressionMode::Filter);
    // Mode ids match exactly, so case and trailing spaces count: "Pitch" fails even though the
    // enum is Pitch. A name that does not match leaves the previous mode in place.
    for (const char* bad : {"", "Pitch", "reverb", "chaos ", "volumes"}) {
        engine.setExpressionMode(bad);
        EXPECT_EQ(engine.expressionMode, ExpressionMode::Filter) << bad;
    }
    // Every accepted id round-trips through expressionModeId.
    for (const char* id : {"volume", "pitch", "filter", "harmonics", "vibrato", "chaos"}) {
        engine.setExpressionMode(id);
        EXPECT_STREQ(lido::expressionModeId(engine.expressionMode), id);
    }
}

// Which of setExpression and setReverb came last decides the dry/wet balance.
TEST(AudioEngine, LastOfExpressionAndReverbSetsTheBalance) {
    struct Case {
        const char* what;
        std::function<void(lido::AudioEngine&)> moves;
        float wet, dry;
    };
    // The same final expression 0 gives wet 0.4 when reverb came first but 0.6 when reverb came
    // last. The order of the calls matters, not only the final values.
    const Case cases[] = {
        {"reverb 100 then expression 0", [](auto& e) { e.setReverb(100); e.setExpression(0); }, 0.4f, 0.6f},
        {"expression 1 then reverb 0", [](auto& e) { e.setExpression(1); e.setReverb(0); }, 0.0f, 1.0f},
        {"expression 0 then reverb 100", [](auto& e) { e.setExpression(0); e.setReverb(100); }, 0.6f, 0.6f},
        {"expression 1", [](auto& e) { e.setExpression(1); }, 0.15f, 0.9f},
    };
    for (const Case& c : cases) {
        AudioRig rig(2);
        rig.start();
        // The moves are made after 100 ms, so they act on a chain that is already running.
        rig.play(100);
        c.moves(rig.engine);
        // A 50 ms time constant leaves e^-12, about 6e-6 of the step, which is well inside the
        // 1e-4 tolerance.
        rig.play(600);  // 12 time constants
        EXPECT_NEAR(rig.engine.reverbGain->gain().value(), c.wet, 1e-4) << c.what;
        EXPECT_NEAR(rig.engine.dryGain->gain().value(), c.dry, 1e-4) << c.what;
    }
}

TEST(AudioEngine, VolumeGlidesTheMasterGain) {
    AudioRig rig(2);
    rig.start();
    rig.engine.setVolume(50);
    // If the glide approaches 0.5 from 0.7 exponentially, one time constant gives about 0.7 − 0.2
    // × 0.63 ≈ 0.574, which lies inside the bounds checked below.
    rig.play(50);  // one time constant: most of the way, not all
    const float early = rig.engine.masterGain->gain().value();
    EXPECT_LT(early, 0.62f);
    EXPECT_GT(early, 0.5f);
    rig.play(600);
    EXPECT_NEAR(rig.engine.masterGain->gain().value(), 0.5f, 1e-4);
}

TEST(AudioEngine, ReverbImpulseIsTwoSecondsOfFadingStereoNoise) {
    AudioRig rig(1);
    rig.start();
    const auto& impulse = rig.engine.reverb->buffer();
    ASSERT_NE(impulse, nullptr);
    ASSERT_EQ(impulse->numberOfChannels(), 2);
    const size_t length = impulse->length();
    EXPECT_EQ(length, size_t(2 * AudioRig::kSampleRate));
    EXPECT_EQ(impulse->sampleRate(), AudioRig::kSampleRate);

    // Uniform noise in [-1, 1) has RMS 1/sqrt(3); the fade scales it.
    const size_t window = length / 50;
    for (int c = 0; c < 2; ++c) {
        const float* x = impulse->getChannelData(c);
        for (size_t start : {size_t(0), length / 4, length / 2, 3 * length / 4}) {
            const double mid = (double(start) + window / 2.0) / double(length);
            // Expected RMS is (1 − t)^2.5 / √3, with t the window's middle as a fraction of the
            // length. The first window has t = 0.01, giving about 0.975 × 0.577 ≈ 0.563.
            const double expected = std::pow(1 - mid, 2.5) / std::sqrt(3.0);
            EXPECT_NEAR(lido::test::rms(x + start, window), expected, 0.06 * expected) << c << " " << start;
        }
        for (size_t i = 0; i < length; ++i) ASSERT_TRUE(x[i] >= -1 && x[i] < 1);
    }
    const float* left = impulse->getChannelData(0);
    const float* right = impulse->getChannelData(1);
    // The normalized correlation of the first quarters of the two channels should be near zero if
    // each channel has its own noise.
    const double correlation = std::inner_product(left, left + length / 4, right, 0.0) /
                               (lido::test::rms(left, length / 4) * lido::test::rms(right, length / 4) * (length / 4));
    EXPECT_LT(std::abs(correlation), 0.05);
}

// A tone fed to the master gain comes out, shows in the analyser's spectrum,
// and leaves a reverb tail behind it that the reverb slider can remove.
TEST(AudioEngine, ChainCarriesSoundThroughReverbAndAnalyser) {
    for (bool reverbOn : {true, false}) {
        AudioRig rig(4);
        rig.start();
        lido::AudioEngine& engine = rig.engine;
        if (!reverbOn) engine.setReverb(0);
        rig.play(1000);

        // The test's own oscillator, a 1 kHz sine by Web Audio default, is connected straight to
        // the master gain. This bypasses any instrument.
        auto osc = engine.ctx->createOscillator();
        osc->frequency().setValue(1000);
        osc->connect(*engine.masterGain);
        osc->start(engine.ctx->currentTime());
        rig.play(400);
        const size_t held = rig.now();
        // The level is the RMS of the last 4800 output samples, taken while the tone is still
        // held.
        const double toneLevel = lido::test::rms(rig.output() + held - 4800, 4800);
        EXPECT_GT(toneLevel, 0.1) << reverbOn;

        const std::vector<uint8_t> bins = engine.getFrequencyData();
        // Bin width is the sample rate over 2048, so the strongest bin should be the one nearest 1
        // kHz.
        const size_t toneBin = size_t(std::lround(1000.0 / (AudioRig::kSampleRate / 2048)));
        EXPECT_EQ(std::max_element(bins.begin(), bins.end()) - bins.begin(), long(toneBin)) << reverbOn;
        const lido::FrequencyBands bands = engine.getFrequencyBands();
        // The tone's bin falls in the bass band, which frequencyBands takes as the first 102 of
        // 1024 bins (see the test below).
        EXPECT_GT(bands.bass, bands.treble);

        osc->stop(engine.ctx->currentTime());
        rig.play(500);
        const double tail = lido::test::rms(rig.output() + rig.now() - 4800, 4800);
        // With reverb on, the tail 500 ms after the stop keeps more than 1% of the tone's level.
        // With reverb at 0 it falls below 1e-4 of it.
        if (reverbOn)
            EXPECT_GT(tail, 0.01 * toneLevel);
        else
            EXPECT_LT(tail, 1e-4 * toneLevel);
    }
}

TEST(FrequencyBands, MeanByteOfEachBandScaledToOne) {
    std::vector<uint8_t> bins(1024, 0);
    std::fill(bins.begin(), bins.begin() + 102, 255);
    // Bass is bins [0, 102), mid is [102, 512) and treble is [512, 1024). Each band's mean is
    // divided by 255. Mid is 51/255 = 0.2, and treble is one 255 over 512 bins, giving 1/512.
    std::fill(bins.begin() + 102, bins.begin() + 512, 51);
    std::fill(bins.begin() + 512, bins.end(), 0);
    bins[1023] = 255;
    const lido::FrequencyBands b = lido::frequencyBands(bins);
    EXPECT_DOUBLE_EQ(b.bass, 1.0);
    EXPECT_DOUBLE_EQ(b.mid, 0.2);
    EXPECT_DOUBLE_EQ(b.treble, 1.0 / 512);

    // An empty spectrum gives all three bands as 0, with no division by zero.
    const lido::FrequencyBands none = lido::frequencyBands({});
    EXPECT_EQ(none.bass + none.mid + none.treble, 0);
}

}  // namespace
