// The stepped real FFT at the convolver's stage sizes (128 and 1024 points
// in one row, 8192 in eight rows of 1024), in both kernel sets: the pairing
// of bins k and M-k run over the ranges a step is given, against the plain
// loop and a direct DFT, and a round trip back to the signal.
#include "webaudio/dsp/SteppedRealFft.h"
#include "webaudio/dsp/VectorKernels.h"
#include "webaudio/dsp/VectorKernelsPairing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace wa {
namespace {

constexpr int kMaxRowPoints = 1024;
constexpr float kUntouched = -12345.f;

struct Range {
    int begin, end;
};

// Ranges as the convolver hands them out (steps of 256 pairs, run in any
// order), the whole at once, and ranges that start and end off the vector
// widths and block sizes.
std::vector<std::vector<Range>> rangeSets(int pairs)
{
    std::vector<Range> steps;
    for (int b = 0; b < pairs; b += 256) steps.push_back({b, std::min(pairs, b + 256)});
    std::reverse(steps.begin(), steps.end());
    std::vector<Range> odd = {{0, 1}, {1, 9}, {9, std::min(pairs, 75)}};
    if (pairs > 200) odd.push_back({75, 200});
    odd.push_back({std::min(pairs, 200), pairs});
    return {{{0, pairs}}, steps, odd};
}

class SteppedRealFftSizes : public ::testing::TestWithParam<std::pair<int, SimdLevel>> {
protected:
    void SetUp() override
    {
        if (GetParam().second == SimdLevel::Avx2 && !processorHasAvx2()) GTEST_SKIP() << "no AVX2/FMA";
        forceSimdLevel(GetParam().second);
    }
    void TearDown() override { forceSimdLevel(processorHasAvx2() ? SimdLevel::Avx2 : SimdLevel::Sse2); }

    int m() const { return GetParam().first; }
    // Where Z[k] sits: row k % rows, column k / rows.
    int position(int k) const
    {
        const auto g = SteppedRealFft::geometryFor(m(), kMaxRowPoints);
        return (k % g.rows) * g.rowPoints + k / g.rows;
    }
    std::vector<float> pairCosines() const
    {
        std::vector<float> c(m() / 2 + 1);
        for (int k = 0; k <= m() / 2; ++k) c[k] = float(std::cos(-std::numbers::pi * k / m()));
        return c;
    }
    std::vector<float> pairSines() const
    {
        std::vector<float> s(m() / 2 + 1);
        for (int k = 0; k <= m() / 2; ++k) s[k] = float(std::sin(-std::numbers::pi * k / m()));
        return s;
    }
};

std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.f, 1.f);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// Each range writes exactly its pairs' bins (k and M-k), with the values of
// the plain loop, whatever order the ranges run in.
TEST_P(SteppedRealFftSizes, UnpackRangesMatchThePlainLoopAndWriteOnlyTheirBins)
{
    const SteppedRealFft fft(m(), kMaxRowPoints);
    const AlignedFloats data = [&] {
        AlignedFloats d(2 * size_t(m()));
        const auto v = noise(d.size(), 3);
        std::copy(v.begin(), v.end(), d.data());
        return d;
    }();
    const auto cosines = pairCosines(), sines = pairSines();
    std::vector<float> plainRe(m() + 1, kUntouched), plainIm(m() + 1, kUntouched);
    detail::unpackPairsLoop(data.data(), cosines.data(), sines.data(), plainRe.data(), plainIm.data(), m(), 0,
                            fft.pairCount(), [this](int k) { return position(k); });
    for (const auto& ranges : rangeSets(fft.pairCount())) {
        for (const Range& r : ranges) {
            std::vector<float> re(m() + 1, kUntouched), im(m() + 1, kUntouched);
            fft.unpack(data.data(), re.data(), im.data(), r.begin, r.end);
            for (int k = 0; k <= m(); ++k) {
                const int pair = std::min(k, m() - k);
                const bool inside = pair >= r.begin && pair < r.end;
                const std::string where = " bin " + std::to_string(k) + " of pairs [" + std::to_string(r.begin) + ", "
                                          + std::to_string(r.end) + ")";
                ASSERT_NEAR(re[k], inside ? plainRe[k] : kUntouched, 2e-5f) << "re" << where;
                ASSERT_NEAR(im[k], inside ? plainIm[k] : kUntouched, 2e-5f) << "im" << where;
            }
        }
    }
}

TEST_P(SteppedRealFftSizes, RepackRangesMatchThePlainLoopAndWriteOnlyTheirPoints)
{
    const SteppedRealFft fft(m(), kMaxRowPoints);
    const auto re = noise(m() + 1, 5), im = noise(m() + 1, 6);
    const auto cosines = pairCosines(), sines = pairSines();
    std::vector<float> plain(2 * size_t(m()), kUntouched);
    detail::repackPairsLoop(re.data(), im.data(), cosines.data(), sines.data(), plain.data(), m(), 0,
                            fft.pairCount(), [this](int k) { return position(k); });
    std::vector<int> pairAt(m());  // the pair that writes each point
    for (int k = 0; k < m(); ++k) pairAt[position(k)] = std::min(k, m() - k);
    for (const auto& ranges : rangeSets(fft.pairCount())) {
        for (const Range& r : ranges) {
            AlignedFloats data(2 * size_t(m()));
            std::fill(data.data(), data.data() + data.size(), kUntouched);
            fft.repack(re.data(), im.data(), data.data(), r.begin, r.end);
            for (int p = 0; p < m(); ++p) {
                const bool inside = pairAt[p] >= r.begin && pairAt[p] < r.end;
                for (int part : {0, 1})
                    ASSERT_NEAR(data[2 * p + part], inside ? plain[2 * p + part] : kUntouched, 2e-5f)
                        << "point " << p << (part ? " im" : " re") << " in [" << r.begin << ", " << r.end << ")";
            }
        }
    }
}

// The forward steps and the unpack give twice the DFT: checked at bins around
// the vector widths, the blocks and the middle, summed directly in double.
TEST_P(SteppedRealFftSizes, ForwardGivesTwiceTheDft)
{
    const SteppedRealFft fft(m(), kMaxRowPoints);
    const auto x = noise(2 * size_t(m()), 9);
    AlignedFloats data(x.size());
    std::copy(x.begin(), x.end(), data.data());
    std::vector<float> re(m() + 1), im(m() + 1);
    fft.forward(data.data(), re.data(), im.data());
    const int n = 2 * m();
    for (int k : {0, 1, 2, 7, 8, 9, 63, 64, 65, 127, 200, m() / 2 - 1, m() / 2, m() / 2 + 1, m() - 65, m() - 1, m()}) {
        if (k > m()) continue;
        double sr = 0, si = 0;
        for (int t = 0; t < n; ++t) {
            const double angle = -2 * std::numbers::pi * double((int64_t(k) * t) % n) / n;
            sr += x[t] * std::cos(angle);
            si += x[t] * std::sin(angle);
        }
        // Rounding grows with the size: about 1e-6 of sqrt(n) * log2(n).
        const double tolerance = 2e-6 * std::sqrt(double(n)) * std::log2(double(n));
        EXPECT_NEAR(re[k], 2 * sr, tolerance) << "bin " << k;
        EXPECT_NEAR(im[k], 2 * si, tolerance) << "bin " << k;
    }
}

// Forward, unpack in steps, repack in steps and the inverse steps give the
// signal back, scaled by 4M.
TEST_P(SteppedRealFftSizes, RoundTripInStepsRestoresTheSignal)
{
    const SteppedRealFft fft(m(), kMaxRowPoints);
    const auto x = noise(2 * size_t(m()), 13);
    AlignedFloats data(x.size());
    std::copy(x.begin(), x.end(), data.data());
    std::vector<float> re(m() + 1), im(m() + 1);
    const auto ranges = rangeSets(fft.pairCount());
    for (int step = 0; step < fft.columnSteps(); ++step) fft.forwardColumns(data.data(), step);
    for (int row = 0; row < fft.rowSteps(); ++row) fft.forwardRow(data.data(), row);
    for (const Range& r : ranges[1]) fft.unpack(data.data(), re.data(), im.data(), r.begin, r.end);
    std::fill(data.data(), data.data() + data.size(), 0.f);
    for (const Range& r : ranges[2]) fft.repack(re.data(), im.data(), data.data(), r.begin, r.end);
    for (int row = 0; row < fft.rowSteps(); ++row) fft.inverseRow(data.data(), row);
    for (int step = 0; step < fft.columnSteps(); ++step) fft.inverseColumns(data.data(), step);
    const float scale = 1.f / (4.f * float(m()));
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(data[i] * scale, x[i], 2e-6f) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Stages, SteppedRealFftSizes,
                         ::testing::Values(std::pair{128, SimdLevel::Sse2}, std::pair{128, SimdLevel::Avx2},
                                           std::pair{1024, SimdLevel::Sse2}, std::pair{1024, SimdLevel::Avx2},
                                           std::pair{8192, SimdLevel::Sse2}, std::pair{8192, SimdLevel::Avx2},
                                           std::pair{16384, SimdLevel::Avx2}),
                         [](const ::testing::TestParamInfo<std::pair<int, SimdLevel>>& info) {
                             return std::to_string(info.param.first)
                                    + (info.param.second == SimdLevel::Avx2 ? "Avx2" : "Sse2");
                         });

}  // namespace
}  // namespace wa
