// The four-at-a-time interpolated read gives exactly the per-frame
// expression, for every count (whole groups and the tail) and for positions
// up to the buffer's last pair.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "webaudio/dsp/LinearRead.h"

namespace {

TEST(LinearRead, MatchesThePerFrameExpressionForEveryCount) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> sample(-1.f, 1.f);
    std::vector<float> data(64);
    for (float& v : data) v = sample(rng);
    const auto lastPair = static_cast<int32_t>(data.size()) - 2;
    std::uniform_int_distribution<int32_t> position(0, lastPair);
    std::uniform_real_distribution<float> fraction(0.f, 1.f);

    for (int count = 0; count <= 11; ++count) {
        std::vector<int32_t> base(static_cast<size_t>(count));
        std::vector<float> frac(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            // Every third frame reads the very last pair.
            base[size_t(k)] = k % 3 == 2 ? lastPair : position(rng);
            frac[size_t(k)] = fraction(rng);
        }
        std::vector<float> out(static_cast<size_t>(count) + 1, 99.f);
        wa::readLinear(data.data(), base.data(), frac.data(), out.data(), count);
        for (int k = 0; k < count; ++k) {
            const float s0 = data[size_t(base[size_t(k)])], s1 = data[size_t(base[size_t(k)]) + 1];
            EXPECT_EQ(out[size_t(k)], s0 + frac[size_t(k)] * (s1 - s0)) << "count " << count << " frame " << k;
        }
        EXPECT_EQ(out[size_t(count)], 99.f) << "wrote past count " << count;
    }
}

}  // namespace
