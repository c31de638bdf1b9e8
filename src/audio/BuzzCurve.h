#pragma once

#include <cstddef>
#include <vector>

namespace lido {

// The sitar's buzz: a tanh saturation whose drive and sine ripple grow with
// the amount. Sample n of 256 lies at x = n / 128 − 1, so the table runs from
// −1 up to 127/128 and never reaches +1.
constexpr size_t kBuzzCurveSize = 256;

void fillBuzzCurve(double amount, std::vector<float>& curve);
std::vector<float> makeBuzzCurve(double amount);

}  // namespace lido
