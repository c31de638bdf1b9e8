/*
 * Fills a 256-entry table with tanh(x × (1 + 3 × amount)) plus a ripple of amount/10 × sin(20x),
 * resizing the caller's vector so it can be reused; makeBuzzCurve fills a fresh vector.
 */
#include "audio/BuzzCurve.h"

#include <cmath>

namespace lido {

void fillBuzzCurve(double amount, std::vector<float>& curve) {
    curve.resize(kBuzzCurveSize);
    const double drive = 1 + 3 * amount;
    const double ripple = amount * 0.1;
    for (size_t n = 0; n < kBuzzCurveSize; ++n) {
        const double x = double(n) / double(kBuzzCurveSize) * 2 - 1;
        curve[n] = static_cast<float>(std::tanh(x * drive) + ripple * std::sin(20 * x));
    }
}

std::vector<float> makeBuzzCurve(double amount) {
    std::vector<float> curve;
    fillBuzzCurve(amount, curve);
    return curve;
}

}  // namespace lido
