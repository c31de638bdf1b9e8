#pragma once

#include <cstdint>
#include <cstring>

namespace wa::detail {

// Detune in single precision, as the browser engines compute it per frame:
// octaves = cents * (1 / 1200) in float, then 2^octaves, then a float
// multiply by the frequency.
//
// 2^x (|x| <= 128) is 2^n * p(r) with n = round(x) and r = x - n (exact,
// |r| <= 1/2); p is a degree-6 minimax fit of 2^r whose relative error is
// under 1.6e-8 with these float coefficients, a quarter of the final
// rounding. 2^n is applied as two halves, 2^(n >> 1) * 2^(n - (n >> 1)),
// both normal floats, so the ends of the range (2^128 overflowing, 2^-128
// subnormal) round once like the exact product.
constexpr float kOctavesPerCent = 1.0f / 1200.0f;
constexpr int kExp2Degree = 6;
constexpr float kExp2Poly[kExp2Degree + 1] = {1.0f,          0x1.62e43p-1f,  0x1.ebfbdap-3f, 0x1.c6aed4p-5f,
                                              0x1.3b2dbcp-7f, 0x1.5f456ap-10f, 0x1.41d334p-13f};
// Added and taken away, rounds a float of magnitude below 2^22 to the
// nearest integer (ties to even); the sum's bits less the shift's bits are
// that integer, with no conversion.
constexpr float kRoundingShift = 0x1.8p23f;
constexpr uint32_t kRoundingShiftBits = 0x4b400000u;

inline float powerOfTwo(int32_t n)  // n in [-126, 127]
{
    const uint32_t bits = uint32_t(n + 127) << 23;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The octaves rounded to float: the empty asm keeps the compiler from fusing
// the multiply into the adds that follow (which would skip that rounding and
// detune by slightly different octaves where FMA is at hand).
inline float octavesOf(float cents)
{
    float x = cents * kOctavesPerCent;
    asm("" : "+x"(x));
    return x;
}

inline float detuneFrame(float hz, float cents)
{
    const float x = octavesOf(cents);
    const float shifted = x + kRoundingShift;
    const float r = x - (shifted - kRoundingShift);
    float p = kExp2Poly[kExp2Degree];
    for (int k = kExp2Degree - 1; k >= 0; --k)
        p = p * r + kExp2Poly[k];
    uint32_t shiftedBits;
    std::memcpy(&shiftedBits, &shifted, sizeof shiftedBits);
    const int32_t whole = int32_t(shiftedBits - kRoundingShiftBits);
    const int32_t half = whole >> 1;
    return hz * p * powerOfTwo(half) * powerOfTwo(whole - half);
}

}  // namespace wa::detail
