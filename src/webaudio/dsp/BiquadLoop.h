#pragma once

#include <cmath>
#include <cstddef>

namespace wa::detail {

// The biquad loop of both kernel sets (see VectorKernels::biquad): c holds
// {b0, b1, b2, a1, a2}, once or (Varying) for every frame; s holds
// {x1, x2, y1, y2}. Everything but the newest output is summed first, so the
// feedback waits on one multiply and add, fused when `Fused`. Always inlined,
// so that it is compiled for the instruction set of the kernel that calls it.
template <bool Fused, bool Varying>
[[gnu::always_inline]] inline void biquadLoop(const float* in, float* out, size_t n, const double* c, double* s,
                                              float runaway)
{
    double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    for (size_t i = 0; i < n; ++i) {
        const double* k = Varying ? c + 5 * i : c;
        const double x = in[i];
        const double partial = k[0] * x + k[1] * x1 + k[2] * x2 - k[4] * y2;
        float y = float(Fused ? std::fma(-k[3], y1, partial) : partial - k[3] * y1);
        if (!(std::fabs(y) <= runaway)) [[unlikely]] {
            y = 0.0f;
            x1 = x2 = y1 = 0.0;
        }
        out[i] = y;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
    s[0] = x1;
    s[1] = x2;
    s[2] = y1;
    s[3] = y2;
}

}  // namespace wa::detail
