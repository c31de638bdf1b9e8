// The AVX2/FMA kernels against their SSE2 twins, and the dispatch forced to
// each set.
#include "webaudio/dsp/BiquadKernel.h"
#include "webaudio/dsp/BiquadLoop.h"
#include "webaudio/dsp/PeriodicWave.h"
#include "webaudio/dsp/VectorKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "ReferenceRender.h"

namespace wa {
namespace {

const VectorKernels& sse2() { return vectorKernels(SimdLevel::Sse2); }
const VectorKernels& avx2() { return vectorKernels(SimdLevel::Avx2); }

// Sizes around the vector widths, at offsets that break 32-byte alignment.
constexpr size_t kSizes[] = {1, 3, 4, 7, 8, 9, 31, 64, 127, 128};
constexpr size_t kOffsets[] = {0, 1, 3};

#define REQUIRE_AVX2()                                                 \
    if (!processorHasAvx2()) GTEST_SKIP() << "no AVX2/FMA on this processor"

// Samples with the awkward values: NaN, infinities, subnormals, signed zero.
std::vector<float> awkward(size_t n, uint32_t seed)
{
    std::vector<float> v(n);
    uint32_t x = seed;
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, 1e-40f, -1e-42f,
                              -0.0f, FLT_MIN, FLT_MAX};
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = (i % 5 == 2) ? specials[(x >> 8) % 8] : (float(x) / 4294967296.0f * 4.0f - 2.0f);
    }
    return v;
}

bool sameBits(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(VectorKernels, ElementwiseKernelsMatchTheirTwinsExactly)
{
    REQUIRE_AVX2();
    for (size_t n : kSizes)
        for (size_t off : kOffsets) {
            const auto x = awkward(n + off, 7 + uint32_t(n)), g = awkward(n + off, 99 + uint32_t(off));
            std::vector<float> a(n + off), b(n + off);
            auto expectSame = [&](const char* what) {
                for (size_t i = off; i < n + off; ++i)
                    ASSERT_TRUE(sameBits(a[i], b[i])) << what << " n=" << n << " off=" << off << " i=" << i
                                                      << ": " << a[i] << " vs " << b[i];
            };
            sse2().scale(x.data() + off, 0.37f, a.data() + off, n);
            avx2().scale(x.data() + off, 0.37f, b.data() + off, n);
            expectSame("scale");
            sse2().multiply(x.data() + off, g.data() + off, a.data() + off, n);
            avx2().multiply(x.data() + off, g.data() + off, b.data() + off, n);
            expectSame("multiply");
            a = x;
            b = x;
            sse2().clamp(a.data() + off, -1.5f, 0.75f, n);
            avx2().clamp(b.data() + off, -1.5f, 0.75f, n);
            expectSame("clamp");
            for (size_t i = off; i < n + off; ++i)
                ASSERT_TRUE(std::isnan(x[i]) ? a[i] == -1.5f : a[i] >= -1.5f && a[i] <= 0.75f) << a[i];
            const FrequencySpan spanA = sse2().phaseIncrements(x.data() + off, 1.25f, 2048.f / 48000.f, a.data() + off, n);
            const FrequencySpan spanB = avx2().phaseIncrements(x.data() + off, 1.25f, 2048.f / 48000.f, b.data() + off, n);
            expectSame("phaseIncrements");
            // The span of the held frequencies (NaN held at +1.25).
            float lowest = INFINITY, highest = -INFINITY;
            for (size_t i = off; i < n + off; ++i) {
                const float held = std::isnan(x[i]) ? 1.25f : std::clamp(x[i], -1.25f, 1.25f);
                lowest = std::min(lowest, held);
                highest = std::max(highest, held);
            }
            for (const FrequencySpan& span : {spanA, spanB}) {
                ASSERT_EQ(span.lowest, lowest) << "n=" << n << " off=" << off;
                ASSERT_EQ(span.highest, highest) << "n=" << n << " off=" << off;
            }
            sse2().approach(a.data() + off, 0.25, -0.7, 0.9993, n);
            avx2().approach(b.data() + off, 0.25, -0.7, 0.9993, n);
            expectSame("approach");
        }
}

// A SetTarget fill in both sets: the same bits, and each frame within a
// few roundings of target + diff * ratio^k, for ratios from a held value to
// a fast fall, tiny and NaN differences, past the width of the sequences.
TEST(VectorKernels, ApproachFollowsThePowersInBothSets)
{
    struct Case {
        double target, diff, ratio;
    };
    const Case cases[] = {{0.25, -0.7, 0.9993}, {440.0, 3.5, 0.5}, {0.0, 1.0, 1.0},
                          {1.0, 1e-310, 0.99},   {-2.0, 1.0, 0.0}, {0.5, NAN, 0.9}};
    for (const Case& c : cases)
        for (size_t n : {1u, 15u, 16u, 17u, 33u, 128u, 300u}) {
            std::vector<float> a(n), b(n);
            sse2().approach(a.data(), c.target, c.diff, c.ratio, n);
            if (processorHasAvx2()) avx2().approach(b.data(), c.target, c.diff, c.ratio, n);
            else b = a;
            for (size_t k = 0; k < n; ++k) {
                ASSERT_TRUE(sameBits(a[k], b[k])) << "ratio " << c.ratio << " n=" << n << " k=" << k;
                const double exact = c.target + c.diff * std::pow(c.ratio, double(k));
                if (std::isnan(c.diff)) ASSERT_TRUE(std::isnan(a[k]));
                else ASSERT_NEAR(a[k], exact, 1e-6 * std::fabs(exact) + 1e-30) << "ratio " << c.ratio << " k=" << k;
            }
        }
}

// 2^octaves of the float octaves the browser engines detune by.
double exactDetune(float hz, float cents)
{
    return double(hz) * std::exp2(double(cents * (1.0f / 1200.0f)));
}

// The whole range of cents in fine steps at a frequency of 1, where the
// output is 2^octaves itself: within an ulp of float in each set, and a
// rounding of the frequency's product more at other frequencies.
TEST(VectorKernels, DetuneIsWithinAnUlpOfExp2OverTheWholeRange)
{
    std::vector<float> cents;
    for (double c = -153600; c <= 153600; c += 0.37) cents.push_back(float(c));
    std::vector<float> freq(cents.size());
    for (size_t i = 0; i < freq.size(); ++i) freq[i] = 20.f + float(i % 2000) * 11.9f;
    std::vector<float> out(cents.size());
    for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2}) {
        if (level == SimdLevel::Avx2 && !processorHasAvx2()) continue;
        for (bool perFrame : {false, true}) {
            vectorKernels(level).detune(perFrame ? freq.data() : nullptr, 1.f, cents.data(), out.data(), out.size());
            double worst = 0;
            for (size_t i = 0; i < out.size(); ++i) {
                const double exact = exactDetune(perFrame ? freq[i] : 1.f, cents[i]);
                if (exact > FLT_MAX) {
                    ASSERT_TRUE(std::isinf(out[i])) << cents[i];
                    continue;
                }
                // Below 2^-126 the floats are subnormal: a rounding there is 2^-150.
                const double error = std::fabs(out[i] - exact) - (exact < FLT_MIN ? 0x1p-150 : 0.0);
                worst = std::max(worst, error / exact);
            }
            std::printf("[ detune ] %s%s: worst relative error %.3g\n", level == SimdLevel::Avx2 ? "avx2" : "sse2",
                        perFrame ? " times a frequency" : "", worst);
            EXPECT_LE(worst, perFrame ? 2 * FLT_EPSILON : FLT_EPSILON);
        }
    }
}

// The ends of the range, no detune, whole octaves, and a NaN, for a
// constant and a per-frame frequency at sizes and offsets around the vector
// width.
TEST(VectorKernels, DetuneEdgesMatchInBothSets)
{
    struct Case {
        float hz, cents, expected;
    };
    const Case cases[] = {
        {440.f, 0.f, 440.f},           {440.f, 1200.f, 880.f},         {440.f, -2400.f, 110.f},
        {1.f, 153600.f, INFINITY},     {0.5f, 153600.f, 0x1p127f},     {1.f, -153600.f, 0x1p-128f},
        {3.f, -153600.f, 0x3p-128f},   {24000.f, 1e-3f, 24000.01386f}, {440.f, NAN, NAN},
    };
    for (size_t n : kSizes)
        for (size_t off : kOffsets)
            for (bool perFrame : {false, true})
                for (const Case& c : cases) {
                    std::vector<float> hz(n + off, c.hz), cents(n + off, c.cents), a(n), b(n);
                    for (size_t i = 0; i < off; ++i) cents[i] = 5.f;
                    const float* f = perFrame ? hz.data() + off : nullptr;
                    sse2().detune(f, c.hz, cents.data() + off, a.data(), n);
                    if (processorHasAvx2()) avx2().detune(f, c.hz, cents.data() + off, b.data(), n);
                    else b = a;
                    for (size_t i = 0; i < n; ++i) {
                        ASSERT_TRUE(sameBits(a[i], b[i])) << c.cents << " n=" << n << " i=" << i;
                        if (std::isnan(c.expected)) ASSERT_TRUE(std::isnan(a[i]));
                        else if (std::isinf(c.expected)) ASSERT_EQ(a[i], c.expected);
                        else ASSERT_NEAR(a[i], c.expected, 1e-7 * c.expected) << c.hz << " Hz, " << c.cents << " cents";
                    }
                }
}

TEST(VectorKernels, SymmetricFilterMatchesItsTwin)
{
    REQUIRE_AVX2();
    std::vector<float> taps(128);
    for (size_t j = 0; j < 64; ++j) taps[j] = taps[127 - j] = std::sin(0.1f * float(j)) / float(j + 1);
    for (size_t n : {1u, 7u, 15u, 16u, 17u, 49u, 128u, 256u})
        for (size_t off : kOffsets) {
            auto x = awkward(127 + n + off, 3 + uint32_t(n));
            for (float& v : x)
                if (!std::isfinite(v) || std::fabs(v) > 4.f) v = 0.5f;  // the FMA rounding is compared on finite data
            x[120] = 1e-40f;  // a subnormal inside the window
            std::vector<float> a(n), b(n);
            sse2().symmetricFir128(taps.data(), x.data() + 127 + off, a.data(), n);
            avx2().symmetricFir128(taps.data(), x.data() + 127 + off, b.data(), n);
            for (size_t i = 0; i < n; ++i) ASSERT_NEAR(a[i], b[i], 1e-5) << "n=" << n << " i=" << i;
        }
}

// A resonant lowpass in both sets, fixed and per frame, on a signal with a
// spike that drives it past the runaway level (on an even and an odd frame,
// over an even and an odd length): both sets follow the plain recurrence,
// and both restart from silence where the output ran away.
TEST(VectorKernels, BiquadTwinsAgreeAndRestartAfterARunaway)
{
    const double c[5] = {0.0035, 0.007, 0.0035, -1.97, 0.984};  // lowpass near 400 Hz, Q about 8
    // Runs of 16 frames that move from c by a small step a frame.
    std::vector<double> perFrame;
    for (int run = 0; run < 16; ++run) {
        perFrame.insert(perFrame.end(), c, c + 5);
        for (int j = 0; j < 5; ++j) perFrame.push_back(j == 3 ? 1e-5 : 0.0);
    }
    struct Case {
        size_t length, spike;
    };
    for (const Case k : {Case{256, 100}, Case{255, 101}, Case{256, 103}})
        for (bool varying : {false, true}) {
            std::vector<float> x(k.length);
            for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.05f * float(i));
            x[k.spike] = 1e9f;
            // The recurrence frame by frame, restarting from silence past 1e6.
            std::vector<float> expected(x.size());
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (size_t i = 0; i < x.size(); ++i) {
                const double* f = varying ? &perFrame[10 * (i / 16)] : c;
                const double step = varying ? double(i % 16) : 0.0;
                double kk[5];
                for (int j = 0; j < 5; ++j) kk[j] = f[j] + (varying ? f[5 + j] * step : 0.0);
                double y = kk[0] * x[i] + kk[1] * x1 + kk[2] * x2 - kk[3] * y1 - kk[4] * y2;
                if (!(std::fabs(y) <= 1e6)) y = x1 = x2 = y1 = y2 = 0.0;
                expected[i] = float(y);
                x2 = x1;
                x1 = x[i];
                y2 = y1;
                y1 = y;
            }
            std::vector<float> a(x.size()), b(x.size());
            double sa[4] = {0, 0, 0, 0}, sb[4] = {0, 0, 0, 0};
            if (varying) {
                sse2().biquadVarying(x.data(), a.data(), x.size(), perFrame.data(), sa, 1e6f);
                avx2().biquadVarying(x.data(), b.data(), x.size(), perFrame.data(), sb, 1e6f);
            } else {
                BiquadBlock prepared;
                detail::prepareBiquadBlock(c, prepared);
                sse2().biquad(x.data(), a.data(), x.size(), prepared, sa, 1e6f);
                avx2().biquad(x.data(), b.data(), x.size(), prepared, sb, 1e6f);
            }
            for (size_t i = 0; i < x.size(); ++i) {
                const float tolerance = 1e-5f * std::max(1.0f, std::fabs(expected[i]));
                ASSERT_NEAR(a[i], expected[i], tolerance) << "varying=" << varying << " spike=" << k.spike << " i=" << i;
                ASSERT_NEAR(b[i], expected[i], tolerance) << "varying=" << varying << " spike=" << k.spike << " i=" << i;
            }
            EXPECT_EQ(a[k.spike], 0.0f) << "the runaway output is silenced";
            EXPECT_GT(std::fabs(a[k.spike - 1]), 0.0f);
            float later = 0;
            for (size_t i = k.spike + 2; i < x.size(); ++i) later = std::max(later, std::fabs(a[i]));
            EXPECT_LT(later, 10.0f) << "the filter starts again from silence";
            EXPECT_GT(later, 0.01f);
            // The state left behind carries on where the buffer ended.
            for (const double* s : {sa, sb}) {
                EXPECT_DOUBLE_EQ(s[0], double(x.back()));
                EXPECT_DOUBLE_EQ(s[1], double(x[x.size() - 2]));
                EXPECT_NEAR(s[2], expected.back(), 1e-4);
            }
        }
}

// Calls `call(at, len)` over frames [0, n) in pieces of the lengths in
// `cuts`, taken in turn.
template <size_t N, class Call>
void inPieces(const size_t (&cuts)[N], size_t n, Call call)
{
    for (size_t at = 0, k = 0; at < n; ++k) {
        const size_t len = std::min(cuts[k % N], n - at);
        call(at, len);
        at += len;
    }
}

// The frame where y strays furthest from expected.
size_t worstFrame(const std::vector<float>& y, const std::vector<float>& expected)
{
    size_t worst = 0;
    for (size_t i = 0; i < y.size(); ++i)
        if (std::fabs(y[i] - expected[i]) > std::fabs(y[worst] - expected[worst])) worst = i;
    return worst;
}

// The fixed biquad's blocks against the frame by frame recurrence in double,
// in both sets, for every filter type and for poles at radius 0.9999: the
// impulse and step responses, and a signal cut into calls that start and end
// inside blocks, each call carrying on from the state the last one left.
TEST(VectorKernels, BiquadBlocksFollowTheRecurrence)
{
    struct Filter {
        const char* name;
        double c[5];
    };
    std::vector<Filter> filters;
    const char* names[] = {"lowpass", "highpass", "bandpass", "lowshelf", "highshelf", "peaking", "notch", "allpass"};
    for (int t = 0; t < 8; ++t) {
        const auto d = biquadCoefficients(BiquadType(t), 48000.0, 1200.0, t < 2 ? 12.0 : 4.0, 9.0, 0.0);
        filters.push_back({names[t], {d.b0, d.b1, d.b2, d.a1, d.a2}});
    }
    // Poles at 0.9999 e^(+-i w): a resonator at 20 Hz and one at 5 kHz that
    // ring for tens of thousands of frames.
    for (double w : {2 * std::numbers::pi * 20 / 48000, 2 * std::numbers::pi * 5000 / 48000}) {
        const double r = 0.9999;
        filters.push_back({"resonator", {1 - r, 0.0, 0.0, -2 * r * std::cos(w), r * r}});
    }
    const auto recurrence = [](const double* c, const std::vector<float>& x) {
        std::vector<float> y(x.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double v = c[0] * x[i] + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
            y[i] = float(v);
            x2 = x1;
            x1 = x[i];
            y2 = y1;
            y1 = v;
        }
        return y;
    };
    const size_t n = 40000;
    std::vector<float> impulse(n, 0.f), step(n, 1.f), noise = awkward(n, 5);
    impulse[0] = 1.f;
    for (float& v : noise)
        if (!std::isfinite(v) || std::fabs(v) > 2.f) v = 0.25f;
    const size_t cuts[] = {1, 3, 8, 13, 128, 5, 127, 64, 9};
    for (const Filter& f : filters) {
        BiquadBlock prepared;
        detail::prepareBiquadBlock(f.c, prepared);
        for (const auto* x : {&impulse, &step, &noise}) {
            const auto expected = recurrence(f.c, *x);
            float peak = 0;
            for (float v : expected) peak = std::max(peak, std::fabs(v));
            for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2}) {
                if (level == SimdLevel::Avx2 && !processorHasAvx2()) continue;
                std::vector<float> y(n);
                double s[4] = {0, 0, 0, 0};
                inPieces(cuts, n, [&](size_t at, size_t len) {
                    vectorKernels(level).biquad(x->data() + at, y.data() + at, len, prepared, s, 1e30f);
                });
                const size_t worst = worstFrame(y, expected);
                EXPECT_LE(std::fabs(y[worst] - expected[worst]), 1e-6f * peak)
                    << f.name << " a1=" << f.c[3] << " input " << (x == &impulse ? "impulse" : x == &step ? "step" : "noise")
                    << (level == SimdLevel::Avx2 ? " avx2" : " sse2") << " at frame " << worst << ": " << y[worst]
                    << " against " << expected[worst];
                EXPECT_EQ(s[0], double(x->back()));
            }
        }
    }
}

// The moving biquad in both sets against its recurrence frame by frame: a
// sweep of every filter type designed as a quantum's runs of 16 frames, and
// a resonator with poles at radius 0.9999 gliding in pitch; the signal cut
// into calls of lengths that end inside runs and inside the kernel's wider
// steps, each call carrying on from the state the last one left.
TEST(VectorKernels, MovingBiquadFollowsTheRecurrence)
{
    constexpr size_t kRuns = 8;
    struct Sweep {
        std::string name;
        std::vector<double> ramps;  // per run: five coefficients, then five steps a frame
    };
    const auto rampsOf = [](const std::vector<BiquadCoefficients>& points) {
        std::vector<double> ramps;
        for (size_t r = 0; r < kRuns; ++r) {
            const BiquadCoefficients& a = points[r];
            const BiquadCoefficients& b = points[r + 1];
            const double from[5] = {a.b0, a.b1, a.b2, a.a1, a.a2}, to[5] = {b.b0, b.b1, b.b2, b.a1, b.a2};
            ramps.insert(ramps.end(), from, from + 5);
            for (int k = 0; k < 5; ++k) ramps.push_back((to[k] - from[k]) / 16.0);
        }
        return ramps;
    };
    std::vector<Sweep> sweeps;
    const char* names[] = {"lowpass", "highpass", "bandpass", "lowshelf", "highshelf", "peaking", "notch", "allpass"};
    for (int t = 0; t < 8; ++t) {
        std::vector<BiquadCoefficients> points;
        for (size_t r = 0; r <= kRuns; ++r)
            points.push_back(biquadCoefficients(BiquadType(t), 48000.0, 200.0 * std::pow(1.45, double(r)),
                                                t < 2 ? 15.0 : 6.0, 12.0, 0.0));
        sweeps.push_back({names[t], rampsOf(points)});
    }
    {
        std::vector<BiquadCoefficients> points;
        const double r = 0.9999;
        for (size_t k = 0; k <= kRuns; ++k) {
            const double w = 2 * std::numbers::pi * (30.0 + 5.0 * double(k)) / 48000;
            points.push_back({1 - r, 0.0, 0.0, -2 * r * std::cos(w), r * r});
        }
        sweeps.push_back({"resonator", rampsOf(points)});
    }
    const size_t n = 30000;
    const size_t cuts[] = {128, 127, 96, 48, 33, 16, 7, 1, 64};
    std::vector<float> impulse(n, 0.f), noise = awkward(n, 17);
    impulse[0] = 1.f;
    for (float& v : noise)
        if (!std::isfinite(v) || std::fabs(v) > 2.f) v = -0.5f;
    for (const Sweep& sweep : sweeps)
        for (const auto* x : {&impulse, &noise}) {
            // The reference: each call starts the ramps again at its first frame.
            std::vector<float> expected(n);
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            inPieces(cuts, n, [&](size_t at, size_t len) {
                for (size_t i = 0; i < len; ++i) {
                    const double* f = &sweep.ramps[10 * (i / 16)];
                    double k[5];
                    for (int m = 0; m < 5; ++m) k[m] = f[m] + f[5 + m] * double(i % 16);
                    const double in = (*x)[at + i];
                    const double y = k[0] * in + k[1] * x1 + k[2] * x2 - k[3] * y1 - k[4] * y2;
                    expected[at + i] = float(y);
                    x2 = x1;
                    x1 = in;
                    y2 = y1;
                    y1 = y;
                }
            });
            float peak = 0;
            for (float v : expected) peak = std::max(peak, std::fabs(v));
            for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2}) {
                if (level == SimdLevel::Avx2 && !processorHasAvx2()) continue;
                std::vector<float> y(n);
                double s[4] = {0, 0, 0, 0};
                inPieces(cuts, n, [&](size_t at, size_t len) {
                    vectorKernels(level).biquadVarying(x->data() + at, y.data() + at, len, sweep.ramps.data(), s,
                                                       1e30f);
                });
                const size_t worst = worstFrame(y, expected);
                EXPECT_LE(std::fabs(y[worst] - expected[worst]), 1e-6f * peak)
                    << sweep.name << (x == &impulse ? " impulse" : " noise")
                    << (level == SimdLevel::Avx2 ? " avx2" : " sse2") << " at frame " << worst << ": " << y[worst]
                    << " against " << expected[worst];
                EXPECT_EQ(s[0], double(x->back()));
                EXPECT_NEAR(s[2], expected.back(), 1e-5 * std::max(1.0f, peak));
            }
        }
}

// A filter ringing down after a burst, in blocks: the tail crosses the
// float range into exact zeros through the kernel's flush, never through
// subnormal outputs, and the same in either set.
TEST(VectorKernels, BiquadBlockTailsEndInExactSilence)
{
    for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2}) {
        if (level == SimdLevel::Avx2 && !processorHasAvx2()) continue;
        forceSimdLevel(level);
        BiquadKernel kernel;
        const auto c = biquadCoefficients(BiquadType::Lowpass, 48000.0, 300.0, 20.0, 0.0, 0.0);
        std::vector<float> x(128, 0.f), y(128);
        for (size_t i = 0; i < 40; ++i) x[i] = std::sin(0.3f * float(i));
        kernel.process(x.data(), y.data(), 128, c);
        std::fill(x.begin(), x.end(), 0.f);
        size_t subnormals = 0, quanta = 0;
        while (!kernel.atRest() && quanta < 100000) {
            kernel.process(x.data(), y.data(), 128, c);
            for (float v : y) subnormals += std::fpclassify(v) == FP_SUBNORMAL;
            ++quanta;
        }
        EXPECT_TRUE(kernel.atRest()) << "the tail never settled";
        EXPECT_GT(quanta, 10u) << "a resonant lowpass rings for a while";
        EXPECT_EQ(subnormals, 0u);
    }
    forceSimdLevel(processorHasAvx2() ? SimdLevel::Avx2 : SimdLevel::Sse2);
}

// Sums of complex products over several partitions, in both sets, against
// the sum in double: written over the accumulator or added to it, on a bin
// range inside a padded spectrum.
TEST(VectorKernels, SpectralProductsSumEveryPartition)
{
    const int stride = 80, count = 7;
    std::vector<std::vector<float>> x(count), h(count);
    std::vector<const float*> xs, hs;
    for (int m = 0; m < count; ++m) {
        x[m] = awkward(2 * stride, 11 + uint32_t(m));
        h[m] = awkward(2 * stride, 57 + uint32_t(m));
        for (auto* v : {&x[m], &h[m]})
            for (float& f : *v)
                if (!std::isfinite(f) || std::fabs(f) > 4.f) f = 0.25f;
        xs.push_back(x[m].data());
        hs.push_back(h[m].data());
    }
    for (const VectorKernels* set : {&sse2(), &avx2()}) {
        for (bool accumulate : {false, true}) {
            std::vector<float> acc(2 * stride, 0.5f);
            set->spectralProducts(acc.data(), acc.data() + stride, xs.data(), hs.data(), count, stride, 16, 64,
                                  accumulate);
            for (int k = 0; k < stride; ++k) {
                double re = accumulate ? 0.5 : 0.0, im = re;
                for (int m = 0; m < count; ++m) {
                    const double xr = x[m][k], xi = x[m][k + stride], hr = h[m][k], hi = h[m][k + stride];
                    re += xr * hr - xi * hi;
                    im += xr * hi + xi * hr;
                }
                const bool inside = k >= 16 && k < 64;
                EXPECT_NEAR(acc[k], inside ? re : 0.5, 1e-5) << "re k=" << k << " accumulate=" << accumulate;
                EXPECT_NEAR(acc[k + stride], inside ? im : 0.5, 1e-5) << "im k=" << k;
            }
        }
    }
}

// Reads of a sawtooth's tables at fundamentals on both sides of each
// boundary between tables, and of a sine's single table.
TEST(VectorKernels, WavetableReadsMatchTheirTwinAcrossTableBoundaries)
{
    REQUIRE_AVX2();
    const double rate = 48000;
    auto saw = PeriodicWave::basic(OscillatorShape::Sawtooth, rate);
    auto sine = PeriodicWave::basic(OscillatorShape::Sine, rate);
    const float lowest = float(0.5 * rate / double(saw->tableSize() / 2));
    std::vector<float> fundamentals;
    for (int range = 0; range < 30; ++range) {
        // tablesFor switches table pairs where 1 + 3 log2(f / lowest) crosses an integer.
        const float boundary = lowest * std::exp2(float(range - 1) / 3.f);
        for (float k : {0.9999f, 1.0f, 1.0001f}) fundamentals.push_back(boundary * k);
    }
    fundamentals.push_back(-523.25f);  // backwards
    fundamentals.push_back(23999.f);
    for (const auto& wave : {saw, sine})
        for (float hz : fundamentals)
            for (size_t n : kSizes)
                for (size_t off : kOffsets) {
                    const PeriodicWave::TablePair pair = wave->tablesFor(hz);
                    const WavetableRead read{pair.higher, pair.lower, pair.lowerWeight, uint32_t(wave->tableSize() - 1)};
                    // A slight vibrato, so frames do not step evenly.
                    std::vector<float> hzs(n + off), inc(n + off), a(n), b(n);
                    for (size_t i = 0; i < n + off; ++i) hzs[i] = hz * (1.f + 0.01f * std::sin(float(i)));
                    sse2().phaseIncrements(hzs.data(), float(rate / 2), wave->rateScale(), inc.data(), n + off);
                    const double start = 2047.5 - double(off) * 100.25;
                    const double endA = sse2().wavetable(read, start, inc.data() + off, a.data(), n);
                    const double endB = avx2().wavetable(read, start, inc.data() + off, b.data(), n);
                    ASSERT_NEAR(endA, endB, 1e-9) << hz;
                    for (size_t i = 0; i < n; ++i)
                        ASSERT_NEAR(a[i], b[i], 2e-6) << "hz " << hz << " n=" << n << " off=" << off << " i=" << i;
                }
}

// Distance in units in the last place between two finite doubles of one sign.
double ulpsApart(double a, double b)
{
    if (a == b) return 0;
    return std::fabs(a - b) / (std::nextafter(std::fabs(b), INFINITY) - std::fabs(b));
}

// The filter designs' sine, cosine and exponential stay within two ulps of
// the C library's in both sets, over a cutoff's whole angle and every
// exponent (with the ends of the range, subnormal results, infinities and
// NaN kept as the C library keeps them).
TEST(VectorKernels, DesignSinesCosinesAndPowersFollowTheCLibrary)
{
    std::vector<double> angles;
    for (int i = 0; i <= 20000; ++i) angles.push_back(std::numbers::pi * i / 20000.0);
    for (double a : {1e-300, 1e-9, std::numbers::pi / 4, std::numbers::pi / 2, 3 * std::numbers::pi / 4,
                     std::nextafter(std::numbers::pi, 0.0)})
        angles.push_back(a);
    std::vector<double> powers;
    for (int i = -30000; i <= 30000; ++i) powers.push_back(i * 0.0237);
    for (double x : {-745.0, -740.0, -708.5, 0.0, -0.0, 1e-300, 709.0, 709.78, 709.8, 800.0, -800.0, double(INFINITY),
                     -double(INFINITY), std::numeric_limits<double>::quiet_NaN()})
        powers.push_back(x);
    std::vector<SimdLevel> levels{SimdLevel::Sse2};
    if (processorHasAvx2()) levels.push_back(SimdLevel::Avx2);
    for (SimdLevel level : levels) {
        const VectorKernels& v = vectorKernels(level);
        std::vector<double> s(angles.size()), c(angles.size()), e(powers.size());
        v.sinCos(angles.data(), s.data(), c.data(), angles.size());
        v.exp(powers.data(), e.data(), powers.size());
        double worstSin = 0, worstCos = 0, worstExp = 0;
        for (size_t i = 0; i < angles.size(); ++i) {
            const double x = angles[i];
            // Away from a zero of the function: there the absolute error is what counts.
            if (std::fabs(std::sin(x)) > 1e-3) worstSin = std::max(worstSin, ulpsApart(s[i], std::sin(x)));
            else ASSERT_NEAR(s[i], std::sin(x), 1e-19 + 1e-16 * std::fabs(x)) << x;
            if (std::fabs(std::cos(x)) > 1e-3) worstCos = std::max(worstCos, ulpsApart(c[i], std::cos(x)));
            else ASSERT_NEAR(c[i], std::cos(x), 4e-17) << x;
        }
        for (size_t i = 0; i < powers.size(); ++i) {
            const double want = std::exp(powers[i]);
            if (std::isnan(want)) { ASSERT_TRUE(std::isnan(e[i])); continue; }
            if (std::isinf(want)) { ASSERT_EQ(e[i], want) << powers[i]; continue; }
            if (want < DBL_MIN) { ASSERT_NEAR(e[i], want, 1e-323) << powers[i]; continue; }
            worstExp = std::max(worstExp, ulpsApart(e[i], want));
        }
        const char* name = level == SimdLevel::Avx2 ? "avx2" : "sse2";
        std::printf("[ design math ] %s: worst sin %.2f ulp, cos %.2f ulp, exp %.2f ulp\n", name, worstSin, worstCos, worstExp);
        EXPECT_LE(worstSin, 2.0) << name;
        EXPECT_LE(worstCos, 2.0) << name;
        EXPECT_LE(worstExp, 2.0) << name;
    }
}

// The oscillator's one pass gives, in each set, exactly what its three
// kernels give one after another: per-frame or fixed frequencies, with and
// without detune, at lengths around the vector widths and past a quantum,
// with the frequencies NaN, beyond Nyquist and backwards among them.
TEST(VectorKernels, OnePassOscillatorEqualsDetuneIncrementsAndRead)
{
    const double rate = 48000;
    const float nyquist = float(rate / 2);
    auto sine = PeriodicWave::basic(OscillatorShape::Sine, rate);
    const float* table = sine->table(0);
    const WavetableRead read{table, table, 0.f, uint32_t(sine->tableSize() - 1)};
    std::vector<SimdLevel> levels{SimdLevel::Sse2};
    if (processorHasAvx2()) levels.push_back(SimdLevel::Avx2);
    for (SimdLevel level : levels)
        for (bool perFrame : {false, true})
            for (bool detuned : {false, true})
                for (size_t n : {1u, 7u, 8u, 77u, 128u, 300u}) {
                    const VectorKernels& v = vectorKernels(level);
                    std::vector<float> f(n), cents(n), hz(n), inc(n), a(n), b(n);
                    for (size_t i = 0; i < n; ++i) {
                        f[i] = 440.f * (1.f + 0.05f * std::sin(0.1f * float(i)));
                        cents[i] = 1200.f * std::sin(0.37f * float(i));
                    }
                    if (n > 8) {
                        f[3] = std::numeric_limits<float>::quiet_NaN();
                        f[5] = -3000.f;
                        cents[6] = 7000.f;  // far beyond Nyquist
                    }
                    const float f0 = 261.63f;
                    if (detuned) v.detune(perFrame ? f.data() : nullptr, f0, cents.data(), hz.data(), n);
                    else for (size_t i = 0; i < n; ++i) hz[i] = perFrame ? f[i] : f0;
                    const FrequencySpan want = v.phaseIncrements(hz.data(), nyquist, sine->rateScale(), inc.data(), n);
                    const double endA = v.wavetable(read, 100.25, inc.data(), a.data(), n);
                    FrequencySpan got{};
                    const double endB = v.oscillate(read, 100.25, perFrame ? f.data() : nullptr, f0,
                                                    detuned ? cents.data() : nullptr, nyquist, sine->rateScale(),
                                                    b.data(), n, got, INFINITY);
                    const std::string what = std::string(level == SimdLevel::Avx2 ? "avx2" : "sse2") +
                                             (perFrame ? " per frame" : " fixed") + (detuned ? " detuned" : "") +
                                             " n=" + std::to_string(n);
                    ASSERT_EQ(endA, endB) << what;
                    ASSERT_EQ(want.lowest, got.lowest) << what;
                    ASSERT_EQ(want.highest, got.highest) << what;
                    ASSERT_EQ(0, std::memcmp(a.data(), b.data(), n * sizeof(float))) << what;
                }
}

// A gain given to a read comes out exactly as the read multiplied by it
// afterwards, in each set, for a single table and a crossfaded pair, in the
// one-pass oscillator too, at lengths with a tail and past a quantum (where
// the gain must follow the frames, not restart).
TEST(VectorKernels, GainInTheReadEqualsMultiplyingAfter)
{
    const double rate = 48000;
    const float nyquist = float(rate / 2);
    auto saw = PeriodicWave::basic(OscillatorShape::Sawtooth, rate);
    std::vector<SimdLevel> levels{SimdLevel::Sse2};
    if (processorHasAvx2()) levels.push_back(SimdLevel::Avx2);
    const PeriodicWave::TablePair pair = saw->tablesFor(700.f);
    for (SimdLevel level : levels)
        for (bool single : {true, false})
            for (size_t n : {5u, 8u, 77u, 128u, 300u}) {
                const VectorKernels& v = vectorKernels(level);
                WavetableRead read{pair.higher, single ? pair.higher : pair.lower, pair.lowerWeight,
                                   uint32_t(saw->tableSize() - 1)};
                std::vector<float> hz(n), inc(n), gain(n), plain(n), gained(n), passed(n);
                for (size_t i = 0; i < n; ++i) {
                    hz[i] = 700.f * (1.f + 0.002f * std::sin(0.05f * float(i)));
                    gain[i] = 0.8f * std::cos(0.03f * float(i)) - 0.1f;  // through zero, negative too
                }
                v.phaseIncrements(hz.data(), nyquist, saw->rateScale(), inc.data(), n);
                const double endPlain = v.wavetable(read, 3.75, inc.data(), plain.data(), n);
                read.gain = gain.data();
                const double endGained = v.wavetable(read, 3.75, inc.data(), gained.data(), n);
                FrequencySpan span{};
                v.oscillate(read, 3.75, hz.data(), 0.f, nullptr, nyquist, saw->rateScale(), passed.data(), n, span, INFINITY);
                const std::string what = std::string(level == SimdLevel::Avx2 ? "avx2" : "sse2") +
                                         (single ? " single" : " pair") + " n=" + std::to_string(n);
                ASSERT_EQ(endPlain, endGained) << what;
                for (size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(gained[i], plain[i] * gain[i]) << what << " i=" << i;
                    ASSERT_EQ(passed[i], gained[i]) << what << " i=" << i;
                }
                // Added to what the output holds, per frame and with one
                // scale: the product rounded first, then the sum.
                std::vector<float> held(n), added(n), scaled(n), scaledAdded(n), passedAdded(n);
                for (size_t i = 0; i < n; ++i) held[i] = 0.3f * std::sin(0.11f * float(i)) + 1e-3f;
                added = held;
                read.add = true;
                ASSERT_EQ(v.wavetable(read, 3.75, inc.data(), added.data(), n), endPlain) << what;
                passedAdded = held;
                v.oscillate(read, 3.75, hz.data(), 0.f, nullptr, nyquist, saw->rateScale(), passedAdded.data(), n, span, INFINITY);
                read.gain = nullptr;
                read.scale = -0.37f;
                scaledAdded = held;
                v.wavetable(read, 3.75, inc.data(), scaledAdded.data(), n);
                read.add = false;
                v.wavetable(read, 3.75, inc.data(), scaled.data(), n);
                for (size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(added[i], held[i] + gained[i]) << what << " i=" << i;
                    ASSERT_EQ(passedAdded[i], added[i]) << what << " i=" << i;
                    ASSERT_EQ(scaled[i], plain[i] * -0.37f) << what << " i=" << i;
                    ASSERT_EQ(scaledAdded[i], held[i] + scaled[i]) << what << " i=" << i;
                }
                // Pitches beyond the limit: nothing is read or added.
                std::vector<float> refused = held;
                read.add = true;
                FrequencySpan beyond{};
                v.oscillate(read, 3.75, hz.data(), 0.f, nullptr, nyquist, saw->rateScale(), refused.data(), n, beyond,
                            650.f);
                EXPECT_EQ(refused, held) << what;
                EXPECT_GT(beyond.highest, 650.f) << what;
            }
}

// Reads longer than a quantum, with increments that stop, run backwards,
// are subnormal or reach half the table, from positions at the table's ends:
// both sets agree, and the position returned is the sum of the increments.
TEST(VectorKernels, WavetableReadsAgreeOnAwkwardIncrements)
{
    REQUIRE_AVX2();
    auto saw = PeriodicWave::basic(OscillatorShape::Sawtooth, 48000);
    const float half = float(saw->tableSize() / 2);
    const PeriodicWave::TablePair pair = saw->tablesFor(880.f);
    for (bool single : {false, true}) {
        const WavetableRead read{pair.higher, single ? pair.higher : pair.lower, pair.lowerWeight,
                                 uint32_t(saw->tableSize() - 1)};
        for (size_t n : {5u, 129u, 300u})
            for (double start : {0.0, -1e-300, 2047.999999, -3.5, 1048575.0}) {
                std::vector<float> inc(n), a(n), b(n);
                for (size_t i = 0; i < n; ++i) {
                    const float pattern[] = {0.f, 1e-40f, -7.25f, half, -half, 13.1f, 1.f};
                    inc[i] = pattern[i % 7];
                }
                const double endA = sse2().wavetable(read, start, inc.data(), a.data(), n);
                const double endB = avx2().wavetable(read, start, inc.data(), b.data(), n);
                double sum = start;
                for (float x : inc) sum += x;
                ASSERT_NEAR(endA, sum, 1e-9);
                ASSERT_NEAR(endB, sum, 1e-9) << "n=" << n << " start=" << start;
                for (size_t i = 0; i < n; ++i)
                    ASSERT_NEAR(a[i], b[i], 2e-6) << "single=" << single << " start=" << start << " i=" << i;
            }
    }
}

// Neighbouring tables that hold the same values are read as one.
TEST(VectorKernels, SineReadsOneTableSawtoothCrossfadesTwo)
{
    auto sine = PeriodicWave::basic(OscillatorShape::Sine, 48000);
    auto saw = PeriodicWave::basic(OscillatorShape::Sawtooth, 48000);
    for (float hz : {30.f, 440.f, 3000.f}) {
        EXPECT_EQ(sine->tablesFor(hz).higher, sine->tablesFor(hz).lower) << hz;
        EXPECT_NE(saw->tablesFor(hz).higher, saw->tablesFor(hz).lower) << hz;
    }
}

class ForcedSimdLevel : public ::testing::TestWithParam<SimdLevel> {
protected:
    void SetUp() override
    {
        if (GetParam() == SimdLevel::Avx2 && !processorHasAvx2()) GTEST_SKIP() << "no AVX2/FMA";
        forceSimdLevel(GetParam());
    }
    void TearDown() override { forceSimdLevel(processorHasAvx2() ? SimdLevel::Avx2 : SimdLevel::Sse2); }
};

// Each set, forced, renders the graphs that run through its kernels within
// their bars against the browser's renders.
TEST_P(ForcedSimdLevel, RendersMatchTheReferences)
{
    ASSERT_EQ(vectorKernels().level, GetParam());
    const struct {
        const char* name;
        double bar;
    } cases[] = {{"osc-detune-glide", 80}, {"osc-sawtooth", 100}, {"osc-sine", 110},
                 {"automation-ramps", 120}, {"biquad-sweep", 85},  {"param-modulation", 110}};
    for (const auto& c : cases) {
        auto r = lido::test::renderReference(c.name);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_GE(lido::test::snrDb(r.reference, r.output), c.bar) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, ForcedSimdLevel, ::testing::Values(SimdLevel::Sse2, SimdLevel::Avx2),
                         [](const ::testing::TestParamInfo<SimdLevel>& info) {
                             return info.param == SimdLevel::Avx2 ? std::string("Avx2") : std::string("Sse2");
                         });

}  // namespace
}  // namespace wa
