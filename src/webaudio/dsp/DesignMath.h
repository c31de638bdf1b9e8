#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Sine, cosine and exponential in double precision for the filter designs,
// written once as plain code and once (VectorKernelsAvx2.cpp) four at a
// time with the same constants and steps: within about an ulp of the C
// library, and the same in both sets up to the rounding of a fused
// multiply-add. The sine and cosine serve 0 <= x <= pi only (a cutoff's
// angle); the exponential serves every double.
namespace wa::detail {

// pi/2 in two parts: the first has few enough bits that k * kHalfPiHigh is
// exact for the quadrants used here.
constexpr double kHalfPiHigh = 1.57079632673412561417e+00;
constexpr double kHalfPiLow = 6.07710050650619224932e-11;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;

// Minimax polynomials on [-pi/4, pi/4]: sin r = r + r^3 (S1 + r^2 S2 + ...),
// cos r = 1 - r^2/2 + r^4 (C1 + r^2 C2 + ...).
constexpr double kSin[6] = {-1.66666666666666324348e-01, 8.33333333332248946124e-03, -1.98412698298579493134e-04,
                            2.75573137070700676789e-06,  -2.50507602534068634195e-08, 1.58969099521155010221e-10};
constexpr double kCos[6] = {4.16666666666666019037e-02,  -1.38888888888741095749e-03, 2.48015872894767294178e-05,
                            -2.75573143513906633035e-07, 2.08757232129817482790e-09,  -1.13596475577881948265e-11};

// ln 2 in two parts, for the reduction of the exponential's argument.
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;
constexpr double kLog2E = 1.44269504088896338700e+00;
// Beyond these e^x is infinite, or zero, in double.
constexpr double kExpOverflow = 709.782712893383973096;
constexpr double kExpUnderflow = -745.133219101941108420;
// 1/k! for k = 13 down to 2: e^r = 1 + r + r^2/2! + ... + r^13/13! on |r| <= ln2/2,
// whose remainder is below 1e-17 there.
constexpr double kExpTaylor[12] = {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
                                   1.0 / 362880.0,     1.0 / 40320.0,     1.0 / 5040.0,     1.0 / 720.0,
                                   1.0 / 120.0,        1.0 / 24.0,        1.0 / 6.0,        0.5};

inline double powerOfTwoDouble(int64_t k)
{
    const uint64_t bits = uint64_t(k + 1023) << 52;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline void sinCosFrame(double x, double& s, double& c)
{
    const double k = std::nearbyint(x * kTwoOverPi);
    const double r = (x - k * kHalfPiHigh) - k * kHalfPiLow;
    const double z = r * r;
    double ps = kSin[5];
    double pc = kCos[5];
    for (int j = 4; j >= 0; --j) {
        ps = ps * z + kSin[j];
        pc = pc * z + kCos[j];
    }
    const double sr = r + (r * z) * ps;
    const double cr = (1.0 - 0.5 * z) + (z * z) * pc;
    if (k == 0.0) {
        s = sr;
        c = cr;
    } else if (k == 1.0) {
        s = cr;
        c = -sr;
    } else {
        s = -sr;
        c = -cr;
    }
}

inline double expFrame(double x)
{
    if (x != x)
        return x;
    if (x > kExpOverflow)
        return std::numeric_limits<double>::infinity();
    if (x < kExpUnderflow)
        return 0.0;
    const double k = std::nearbyint(x * kLog2E);
    const double r = (x - k * kLn2High) - k * kLn2Low;
    double p = kExpTaylor[0];
    for (int j = 1; j < 12; ++j)
        p = p * r + kExpTaylor[j];
    p = (p * r + 1.0) * r + 1.0;
    // Scaled in two steps, so that results near the ends of the range (and
    // subnormal ones) are rounded once.
    const int64_t whole = int64_t(k);
    const int64_t half = whole >= 0 ? whole / 2 : -((-whole + 1) / 2);
    return p * powerOfTwoDouble(half) * powerOfTwoDouble(whole - half);
}

}  // namespace wa::detail
