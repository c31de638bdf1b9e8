// The engine against a browser engine's renders of the same graph files.
#include <gtest/gtest.h>

#include <fstream>

#include "ReferenceRender.h"

namespace {

using lido::test::renderReference;
using lido::test::snrDb;

struct Case {
    const char* name;
    double minSnrDb;
};

class ReferenceGraph : public ::testing::TestWithParam<Case> {};

TEST_P(ReferenceGraph, MatchesBrowserRender) {
    const Case c = GetParam();
    auto r = renderReference(c.name);
    ASSERT_TRUE(r.ok()) << r.error;
    const double snr = snrDb(r.reference, r.output);
    RecordProperty("snr_db", std::to_string(snr));
    std::printf("[ snr ] %s: %.1f dB\n", c.name, snr);
    EXPECT_GE(snr, c.minSnrDb) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ReferenceGraph,
    ::testing::Values(Case{"automation-ramps", 60}, Case{"automation-frames-release", 60},
                      Case{"biquad-lowpass", 60}, Case{"biquad-highpass", 60}, Case{"biquad-bandpass", 60},
                      Case{"biquad-notch", 60}, Case{"biquad-peaking", 60}, Case{"biquad-lowshelf", 60},
                      Case{"biquad-sweep", 60}, Case{"mix-mono-stereo", 60}, Case{"param-modulation", 60},
                      Case{"buffer-rate-stop", 60}, Case{"osc-sine", 60}, Case{"osc-sine-high", 60},
                      Case{"delay-feedback", 50}, Case{"delay-modulated", 50}, Case{"osc-square", 30},
                      Case{"osc-sawtooth", 30}, Case{"osc-triangle", 30}, Case{"osc-detune-glide", 30},
                      Case{"osc-square-high", 20}, Case{"osc-sawtooth-high", 20}, Case{"osc-triangle-high", 20},
                      Case{"convolver-stereo", 60}, Case{"convolver-long", 60}, Case{"waveshaper-none", 60},
                      Case{"waveshaper-2x", 30}, Case{"waveshaper-4x", 30}, Case{"master-chain", 30}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

// cancelAndHoldAtTime(0.2) on a running SetTarget, then a linear ramp to 0 at
// 0.23. Up to the hold the browser's render is the reference. After it the
// browser drops to 0 at once (its held value is still unset when the ramp is
// scheduled); the held value ramping down to 0 is what the call asks for.
TEST(ReferenceGraph, CancelAndHoldRampsFromTheHeldValue) {
    auto r = renderReference("automation-cancel-hold");
    ASSERT_TRUE(r.ok()) << r.error;
    const size_t hold = 9600, end = 11040;  // 0.2 s and 0.23 s at 48 kHz
    EXPECT_GE(snrDb(r.reference, r.output, 0, hold), 60);

    const auto& out = r.output.channels[0];
    const double held = r.reference.channels[0][hold - 1];  // the SetTarget's value at the hold
    EXPECT_NEAR(out[hold], held, 1e-3);
    for (size_t i = hold; i < end; i += 97) {
        const double expected = held * (1.0 - double(i - hold) / double(end - hold));
        EXPECT_NEAR(out[i], expected, 1e-4) << "frame " << i;
    }
    for (size_t i = end; i < out.size(); ++i) ASSERT_EQ(out[i], 0.f) << "frame " << i;
}

// The whole master chain: its analyser shows what the browser's showed.
TEST(ReferenceGraph, MasterChainAnalyserBytesMatch) {
    auto r = renderReference("master-chain");
    ASSERT_TRUE(r.ok()) << r.error;
    nlohmann::json ours;
    std::string error;
    ASSERT_TRUE(lido::readProbes(r.graph, ours, &error)) << error;
    std::ifstream in(lido::test::referencePath("master-chain.probes.json"));
    const nlohmann::json theirs = nlohmann::json::parse(in, nullptr, false);
    const auto a = ours["an.byteFrequency"].get<std::vector<int>>();
    const auto b = theirs["an.byteFrequency"].get<std::vector<int>>();
    ASSERT_EQ(a.size(), 1024u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_LE(std::abs(a[i] - b[i]), 2) << "bin " << i;
}

}  // namespace
