/*
 * Builds the guitar drive table by sampling x evenly from −1 to +1 over 1024 points. At amount 0
 * or below the table is x itself; above that it is a soft clipper blended with a hard clamp.
 */
#include "audio/DistortionCurve.h"

#include <algorithm>
#include <cmath>

namespace lido {

std::vector<float> makeDistortionCurve(double amount) {
    std::vector<float> curve(kDistortionCurveSize);
    const double last = static_cast<double>(kDistortionCurveSize - 1);
    if (amount <= 0) {
        for (size_t i = 0; i < curve.size(); ++i) curve[i] = static_cast<float>(static_cast<double>(i) / last * 2 - 1);
        return curve;
    }
    const double r = amount * 150 + 1;
    const double hardMix = 0.4 * amount;
    for (size_t i = 0; i < curve.size(); ++i) {
        const double x = static_cast<double>(i) / last * 2 - 1;
        // At amount 1, r is 151, and x = 0.1 already maps to about 0.94.
        const double soft = (1 + r) * x / (1 + r * std::abs(x));
        const double hard = std::clamp(x * (1 + 4 * amount), -1.0, 1.0);
        curve[i] = static_cast<float>(soft * (1 - hardMix) + hardMix * hard);
    }
    return curve;
}

}  // namespace lido
