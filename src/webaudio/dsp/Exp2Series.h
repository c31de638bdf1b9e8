#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace wa::detail {

// 2^x for |x| <= 1022 in double, as 2^n * e^(r ln 2) with n = round(x),
// |r| <= 1/2, and e^y from its series to y^8: relative error under 3e-10,
// far below the float rounding (6e-8) of the frequency it scales.
constexpr double kLn2 = 0.69314718055994530942;
constexpr int kExpDegree = 8;
constexpr double kExpSeries[kExpDegree + 1] = {1.0,      1.0,        1.0 / 2,    1.0 / 6,    1.0 / 24,
                                               1.0 / 120, 1.0 / 720, 1.0 / 5040, 1.0 / 40320};

inline double exp2Series(double x)
{
    const double n = std::nearbyint(x);
    const double y = (x - n) * kLn2;
    double p = kExpSeries[kExpDegree];
    for (int k = kExpDegree - 1; k >= 0; --k)
        p = p * y + kExpSeries[k];
    const uint64_t bits = uint64_t(int64_t(n) + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

}  // namespace wa::detail
