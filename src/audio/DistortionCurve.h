#pragma once

#include <cstddef>
#include <vector>

namespace lido {

inline constexpr size_t kDistortionCurveSize = 1024;

// The guitar amp's wave-shaping table for a drive amount in [0, 1]: the
// identity line at 0 or below, then a soft clipper that gets harder and
// steeper as the amount grows. Both ends are -1 and +1 for every amount.
std::vector<float> makeDistortionCurve(double amount);

}  // namespace lido
