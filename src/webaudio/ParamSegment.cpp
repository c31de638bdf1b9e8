#include "webaudio/ParamSegment.h"

#include <algorithm>
#include <cmath>

#include "webaudio/AudioBus.h"
#include "webaudio/dsp/VectorKernels.h"

namespace wa {

void ParamSegment::render(float* out, size_t n, float& lo, float& hi) {
    switch (kind) {
    case Kind::Line: {
        // A constant step from a value exact at the segment's start: no
        // division per frame, and only a few 1e-16 of drift over a long ramp.
        const double v0 = value;
        for (size_t k = 0; k < n; ++k) out[k] = static_cast<float>(v0 + step * double(k));
        value = v0 + step * double(n);
        break;
    }
    case Kind::Exponential: {
        double v = value;
        for (size_t k = 0; k < n; ++k) {
            out[k] = static_cast<float>(v);
            v *= step;
        }
        value = v;
        break;
    }
    case Kind::Approach:
        vectorKernels().approach(out, target, value, step, n);
        value *= n == kRenderQuantum ? quantumStep : std::pow(step, double(n));
        lo = std::min({lo, out[0], target});
        hi = std::max({hi, out[0], target});
        frame += static_cast<int64_t>(n);
        return;
    case Kind::None:
        return;
    }
    lo = std::min({lo, out[0], out[n - 1]});
    hi = std::max({hi, out[0], out[n - 1]});
    frame += static_cast<int64_t>(n);
}

}  // namespace wa
