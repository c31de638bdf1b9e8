#pragma once

#include <cmath>

namespace lido::viz {

// cos(2π·t) in single precision without a library call, so the particle
// loop vectorises. The angle is folded onto a quarter turn and the Taylor
// series of cos taken to the 12th power there: truncation error below 1e-8,
// under float rounding. Valid for |t| < 2^22 turns, far beyond the plate's
// mode numbers.
inline float cosTurns(float t)
{
    // Adding and removing 1.5·2^23 rounds to the nearest integer.
    constexpr float kRound = 12582912.0f;
    const float whole = (t + kRound) - kRound;
    float a = std::fabs(t - whole);  // [0, 1/2]
    const bool backHalf = a > 0.25f;
    a = backHalf ? 0.5f - a : a;     // cos(2π(1/2 - a)) = -cos(2πa)
    const float z = a * a;
    float p = 7.903536371318465f;
    p = p * z - 26.426256783374388f;
    p = p * z + 60.24464137187664f;
    p = p * z - 85.45681720669371f;
    p = p * z + 64.93939402266828f;
    p = p * z - 19.739208802178716f;
    p = p * z + 1.0f;
    return backHalf ? -p : p;
}

}  // namespace lido::viz
