#pragma once

#include <cmath>
#include <cstddef>

#include "webaudio/dsp/VectorKernels.h"

namespace wa::detail {

inline constexpr size_t kBiquadRampFrames = 16;

// The frame-by-frame biquad of both kernel sets (see VectorKernels::biquad),
// always inlined so that it is compiled for the instruction set of the kernel
// that calls it. Coefficients are {b0, b1, b2, a1, a2}; the history is {x1,
// x2, y1, y2}. Everything but the newest output is summed first, so the
// feedback waits on one multiply and add, fused when `Fused`.

// One frame: the output for input x from the two previous inputs and
// outputs, or silence (with the history cleared) where it runs away.
template <bool Fused>
[[gnu::always_inline]] inline double biquadFrame(double x, double k0, double k1, double k2, double k3, double k4,
                                                 double& x1, double& x2, double& y1, double& y2, float runaway)
{
    const double partial = k0 * x + k1 * x1 + k2 * x2 - k4 * y2;
    double y = Fused ? std::fma(-k3, y1, partial) : partial - k3 * y1;
    if (!(std::fabs(y) <= runaway)) [[unlikely]] {
        y = 0.0;
        x1 = x2 = y1 = 0.0;
    }
    return y;
}

// Frames [begin, end) with coefficients k0..k4, stepped by dk after each
// frame when `Moving`.
template <bool Fused, bool Moving>
[[gnu::always_inline]] inline void biquadRun(const float* in, float* out, size_t begin, size_t end, double k0,
                                             double k1, double k2, double k3, double k4, const double* dk,
                                             double& x1, double& x2, double& y1, double& y2, float runaway)
{
    const auto step = [&] {
        if constexpr (Moving) {
            // Off the feedback path: free while the loop waits on it.
            k0 += dk[0];
            k1 += dk[1];
            k2 += dk[2];
            k3 += dk[3];
            k4 += dk[4];
        }
    };
    size_t i = begin;
    // Two frames a turn, the newest input and output written over the
    // oldest and the roles of the pair swapped for the second frame, so the
    // history never moves between registers.
    for (; i + 2 <= end; i += 2) {
        const double xa = in[i];
        const double ya = biquadFrame<Fused>(xa, k0, k1, k2, k3, k4, x1, x2, y1, y2, runaway);
        out[i] = float(ya);
        x2 = xa;
        y2 = ya;
        step();
        const double xb = in[i + 1];
        const double yb = biquadFrame<Fused>(xb, k0, k1, k2, k3, k4, x2, x1, y2, y1, runaway);
        out[i + 1] = float(yb);
        x1 = xb;
        y1 = yb;
        step();
    }
    if (i < end) {
        const double x = in[i];
        const double y = biquadFrame<Fused>(x, k0, k1, k2, k3, k4, x1, x2, y1, y2, runaway);
        out[i] = float(y);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        step();
    }
}

// Coefficients moving in straight lines: c holds, for every run of
// kBiquadRampFrames frames, the five at its first frame and their steps per
// frame; s the history, carried from call to call.
template <bool Fused>
[[gnu::always_inline]] inline void biquadVaryingLoop(const float* in, float* out, size_t n, const double* c,
                                                     double* s, float runaway)
{
    double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    for (size_t begin = 0; begin < n; begin += kBiquadRampFrames) {
        const double* run = c + 10 * (begin / kBiquadRampFrames);
        const size_t end = begin + kBiquadRampFrames < n ? begin + kBiquadRampFrames : n;
        biquadRun<Fused, true>(in, out, begin, end, run[0], run[1], run[2], run[3], run[4], run + 5, x1, x2, y1,
                               y2, runaway);
    }
    s[0] = x1;
    s[1] = x2;
    s[2] = y1;
    s[3] = y2;
}

// The block weights of a fixed filter: the recurrence run over one block
// from a unit impulse and from each unit history value.
inline void prepareBiquadBlock(const double* c, BiquadBlock& b)
{
    constexpr size_t K = BiquadBlock::kFrames;
    for (int k = 0; k < 5; ++k) b.c[k] = c[k];
    const auto run = [&](size_t input, const double history[4], double* column) {
        double x1 = history[0], x2 = history[1], y1 = history[2], y2 = history[3];
        for (size_t j = 0; j < K; ++j) {
            const double x = j == input ? 1.0 : 0.0;
            const double y = c[0] * x + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
            column[j] = y;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
    };
    const double none[4] = {0.0, 0.0, 0.0, 0.0};
    for (size_t i = 0; i < K / 2; ++i) run(i, none, b.fromInput[i]);
    for (size_t h = 0; h < 4; ++h) {
        double history[4] = {0.0, 0.0, 0.0, 0.0};
        history[h] = 1.0;
        run(K, history, b.fromHistory[h]);
    }
}

// The plain block loop: the frames of each block from the history at its
// start (the history's terms added last, so the next block waits on two
// multiply-adds), a block with an output past `runaway` run again frame by
// frame.
template <bool Fused>
[[gnu::always_inline]] inline void biquadBlockLoop(const float* in, float* out, size_t n, const BiquadBlock& b,
                                                   double* s, float runaway)
{
    constexpr size_t K = BiquadBlock::kFrames;
    double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    size_t i = 0;
    for (; i + K <= n; i += K) {
        double x[K], y[K];
#pragma GCC unroll 8
        for (size_t j = 0; j < K; ++j) x[j] = in[i + j];
#pragma GCC unroll 8
        for (size_t j = 0; j < K; ++j) y[j] = b.fromHistory[0][j] * x1 + b.fromHistory[1][j] * x2;
#pragma GCC unroll 8
        for (size_t k = 0; k < K; ++k)
#pragma GCC unroll 8
            for (size_t j = k; j < K; ++j)
                y[j] += (k < K / 2 ? b.fromInput[k][j] : b.fromInput[k - K / 2][j - K / 2]) * x[k];
        bool tame = true;
#pragma GCC unroll 8
        for (size_t j = 0; j < K; ++j) {
            y[j] += b.fromHistory[3][j] * y2 + b.fromHistory[2][j] * y1;
            tame &= std::fabs(y[j]) <= runaway;
        }
        if (!tame) [[unlikely]] {
            biquadRun<Fused, false>(in, out, i, i + K, b.c[0], b.c[1], b.c[2], b.c[3], b.c[4], nullptr, x1, x2, y1,
                                    y2, runaway);
            continue;
        }
        for (size_t j = 0; j < K; ++j) out[i + j] = float(y[j]);
        x1 = x[K - 1];
        x2 = x[K - 2];
        y1 = y[K - 1];
        y2 = y[K - 2];
    }
    biquadRun<Fused, false>(in, out, i, n, b.c[0], b.c[1], b.c[2], b.c[3], b.c[4], nullptr, x1, x2, y1, y2, runaway);
    s[0] = x1;
    s[1] = x2;
    s[2] = y1;
    s[3] = y2;
}

}  // namespace wa::detail
