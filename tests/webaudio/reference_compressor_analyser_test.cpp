// DynamicsCompressorNode and AnalyserNode against the browser engine's renders
// and read-outs, and on their own in an offline context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include "ReferenceRender.h"

namespace {

using lido::test::referencePath;
using lido::test::renderReference;
using lido::test::snrDb;
using nlohmann::json;

json referenceProbes(const std::string& name) {
    std::ifstream in(referencePath(name + ".probes.json"));
    return json::parse(in, nullptr, false);
}

json ourProbes(lido::Graph& graph) {
    json out;
    std::string error;
    EXPECT_TRUE(lido::readProbes(graph, out, &error)) << error;
    return out;
}

TEST(CompressorReference, LevelStepsRenderAndReductionMatchTheBrowser) {
    auto r = renderReference("compressor-levels");
    ASSERT_TRUE(r.ok()) << r.error;
    const double snr = snrDb(r.reference, r.output);
    std::printf("[ snr ] compressor-levels: %.1f dB\n", snr);
    EXPECT_GE(snr, 30);

    const json ours = ourProbes(r.graph);
    const json theirs = referenceProbes("compressor-levels");
    ASSERT_TRUE(theirs.contains("c.reduction"));
    ASSERT_TRUE(ours.contains("c.reduction"));
    std::printf("[ reduction ] ours %.4f dB, browser %.4f dB\n", ours["c.reduction"].get<double>(),
                theirs["c.reduction"].get<double>());
    EXPECT_NEAR(ours["c.reduction"].get<double>(), theirs["c.reduction"].get<double>(), 0.5);
}

TEST(AnalyserReference, ProbesAfterTheLastQuantumMatchTheBrowser) {
    auto r = renderReference("analyser-probes");
    ASSERT_TRUE(r.ok()) << r.error;
    // The analyser passes the square wave through untouched.
    const double snr = snrDb(r.reference, r.output);
    std::printf("[ snr ] analyser-probes: %.1f dB\n", snr);
    EXPECT_GE(snr, 30);

    const json ours = ourProbes(r.graph);
    const json theirs = referenceProbes("analyser-probes");
    for (const char* key : {"an.byteFrequency", "an.byteTimeDomain"}) {
        ASSERT_TRUE(ours.contains(key) && theirs.contains(key)) << key;
        const auto a = ours[key].get<std::vector<int>>();
        const auto b = theirs[key].get<std::vector<int>>();
        ASSERT_EQ(a.size(), b.size()) << key;
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, std::abs(a[i] - b[i]));
            EXPECT_LE(std::abs(a[i] - b[i]), 2) << key << " [" << i << "]";
        }
        std::printf("[ probe ] %s: worst difference %d\n", key, worst);
    }

    ASSERT_TRUE(ours.contains("an.floatFrequency") && theirs.contains("an.floatFrequency"));
    const json& a = ours["an.floatFrequency"];
    const json& b = theirs["an.floatFrequency"];
    ASSERT_EQ(a.size(), b.size());
    double worst = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        const double ref = b[i].get<double>();
        if (ref <= -100) continue;
        const double got = a[i].get<double>();
        worst = std::max(worst, std::fabs(got - ref));
        EXPECT_NEAR(got, ref, 1.0) << "bin " << i;
    }
    std::printf("[ probe ] an.floatFrequency: worst difference %.4f dB above -100 dB\n", worst);
}

// A sine centred on bin 128 of a 2048-point analysis (48000 / 2048 * 128 = 3000 Hz).
TEST(AnalyserNode, ShowsASineAtItsBinAndPassesItThrough) {
    constexpr size_t kFrames = 4096;
    constexpr float kRate = 48000;
    auto ctx = wa::OfflineAudioContext::create(1, kFrames, kRate);
    auto osc = ctx->createOscillator();
    auto an = ctx->createAnalyser();
    ASSERT_TRUE(an->setSmoothingTimeConstant(0));
    osc->frequency().setValue(3000);
    osc->connect(*an);
    an->connect(ctx->destination());
    osc->start(0);
    auto out = ctx->startRendering();

    std::vector<float> db(an->frequencyBinCount());
    an->getFloatFrequencyData(db.data(), db.size());
    const size_t peak = static_cast<size_t>(std::max_element(db.begin(), db.end()) - db.begin());
    EXPECT_EQ(peak, 128u);
    // A unit sine under a Blackman window: 0.42 / 2 of full scale.
    EXPECT_NEAR(db[peak], 20 * std::log10(0.21), 0.1);
    EXPECT_LT(db[peak + 8], db[peak] - 60);

    // -100..0 dB onto 0..255: the peak at -13.6 dB reads 220.
    ASSERT_TRUE(an->setMaxDecibels(0));
    std::vector<uint8_t> bytes(an->frequencyBinCount());
    an->getByteFrequencyData(bytes.data(), bytes.size());
    EXPECT_EQ(std::max_element(bytes.begin(), bytes.end()) - bytes.begin(), 128);
    EXPECT_NEAR(bytes[128], 220, 1);

    // The time-domain window is the last fftSize frames that went through,
    // and the output carries them unchanged.
    std::vector<float> wave(an->fftSize());
    an->getFloatTimeDomainData(wave.data(), wave.size());
    const float* rendered = out->getChannelData(0) + (kFrames - wave.size());
    for (size_t i = 0; i < wave.size(); ++i) {
        ASSERT_EQ(wave[i], rendered[i]) << i;
        const double t = double(kFrames - wave.size() + i) / kRate;
        ASSERT_NEAR(wave[i], std::sin(2 * M_PI * 3000 * t), 1e-3) << i;
    }
}

TEST(AnalyserNode, RefusesBadSettingsAndKeepsTheOldOnes) {
    auto ctx = wa::OfflineAudioContext::create(1, 128, 48000);
    auto an = ctx->createAnalyser();
    EXPECT_EQ(an->fftSize(), 2048u);
    EXPECT_EQ(an->frequencyBinCount(), 1024u);
    for (size_t bad : {size_t(0), size_t(16), size_t(1000), size_t(3072), size_t(65536)}) {
        EXPECT_EQ(an->setFftSize(bad).error, wa::Error::IndexSize) << bad;
        EXPECT_EQ(an->fftSize(), 2048u) << bad;
    }
    for (size_t good : {size_t(32), size_t(32768), size_t(512)}) {
        EXPECT_TRUE(an->setFftSize(good)) << good;
        EXPECT_EQ(an->frequencyBinCount(), good / 2);
    }

    EXPECT_FALSE(an->setSmoothingTimeConstant(1.5));
    EXPECT_FALSE(an->setSmoothingTimeConstant(-0.1));
    EXPECT_FALSE(an->setSmoothingTimeConstant(std::nan("")));
    EXPECT_DOUBLE_EQ(an->smoothingTimeConstant(), 0.8);

    EXPECT_FALSE(an->setMinDecibels(-30));  // equal to the maximum
    EXPECT_FALSE(an->setMaxDecibels(-120));
    EXPECT_DOUBLE_EQ(an->minDecibels(), -100);
    EXPECT_DOUBLE_EQ(an->maxDecibels(), -30);
    EXPECT_TRUE(an->setDecibelRange(-20, 0));  // does not overlap the old range
    EXPECT_DOUBLE_EQ(an->minDecibels(), -20);
    EXPECT_DOUBLE_EQ(an->maxDecibels(), 0);
}

// One mono sine into two default compressors, at full scale and at -40 dB,
// for 1.5 s; then nothing.
TEST(CompressorNode, ReductionReadsBackAndRecoversAfterTheSound) {
    auto ctx = wa::OfflineAudioContext::create(2, 4 * 48000, 48000);
    auto osc = ctx->createOscillator();
    auto quietLevel = ctx->createGain();
    auto loud = ctx->createDynamicsCompressor();
    auto quiet = ctx->createDynamicsCompressor();
    quietLevel->gain().setValue(0.01f);
    osc->frequency().setValue(440);
    osc->connect(*loud);
    osc->connect(*quietLevel);
    quietLevel->connect(*quiet);
    loud->connect(ctx->destination());
    osc->start(0);
    osc->stop(1.5);
    EXPECT_EQ(loud->reduction(), 0.f);

    ctx->renderFrames(72000);
    // The start-up dip (see CompressorKernel) has faded by now: only the loud
    // one is still being turned down.
    EXPECT_LT(loud->reduction(), -3.f);
    EXPECT_GT(quiet->reduction(), -0.5f);
    EXPECT_LE(quiet->reduction(), 0.f);

    // The meter keeps running on silent input until it has settled.
    auto out = ctx->startRendering();
    EXPECT_GT(loud->reduction(), -0.5f);
    EXPECT_LE(loud->reduction(), 0.f);

    // Mono in, the same signal on both outputs, audible while the sine plays
    // and silent once the look-ahead has drained.
    const float* l = out->getChannelData(0);
    const float* r = out->getChannelData(1);
    float peak = 0;
    for (size_t i = 24000; i < 72000; ++i) {
        ASSERT_EQ(l[i], r[i]) << i;
        peak = std::max(peak, std::fabs(l[i]));
    }
    EXPECT_GT(peak, 0.5f);
    for (size_t i = 72000 + 300; i < out->length(); ++i) ASSERT_EQ(l[i], 0.f) << i;
}

// A compressor that has heard only silence works off its start-up dip
// before it goes idle, so a quiet sound arriving later is not turned down.
TEST(CompressorNode, StartUpDipPassesDuringLeadingSilence) {
    auto ctx = wa::OfflineAudioContext::create(2, 2 * 48000 + 4800, 48000);
    auto osc = ctx->createOscillator();
    auto level = ctx->createGain();
    auto comp = ctx->createDynamicsCompressor();
    level->gain().setValue(0.01f);
    osc->connect(*level);
    level->connect(*comp);
    comp->connect(ctx->destination());
    osc->start(2.0);
    ctx->startRendering();
    EXPECT_GT(comp->reduction(), -1.f);
}

TEST(CompressorNode, RefusesMoreThanTwoChannelsAndMaxMode) {
    auto ctx = wa::OfflineAudioContext::create(2, 128, 48000);
    auto comp = ctx->createDynamicsCompressor();
    EXPECT_EQ(comp->channelCount(), 2);
    EXPECT_EQ(comp->channelCountMode(), wa::ChannelCountMode::ClampedMax);
    EXPECT_FALSE(comp->setChannelCount(3));
    EXPECT_FALSE(comp->setChannelCountMode(wa::ChannelCountMode::Max));
    EXPECT_TRUE(comp->setChannelCount(1));
    EXPECT_TRUE(comp->setChannelCountMode(wa::ChannelCountMode::Explicit));
}

}  // namespace
