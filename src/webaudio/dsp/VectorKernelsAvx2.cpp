// The AVX2/FMA set. Compiled for the baseline like the rest of the engine:
// only these functions are built for AVX2, and they run only when the
// processor has it (see vectorKernels()).
#include "webaudio/dsp/BiquadLoop.h"
#include "webaudio/dsp/Exp2Series.h"
#include "webaudio/dsp/VectorKernels.h"

#include <immintrin.h>

#include <cmath>

#define LIDO_AVX2 __attribute__((target("avx2,fma")))

namespace wa {

namespace {

LIDO_AVX2 void scale(const float* x, float k, float* y, size_t n)
{
    const __m256 kk = _mm256_set1_ps(k);
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_mul_ps(kk, _mm256_loadu_ps(x + i)));
    for (; i < n; ++i)
        y[i] = k * x[i];
}

LIDO_AVX2 void multiply(const float* x, const float* g, float* y, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_mul_ps(_mm256_loadu_ps(g + i), _mm256_loadu_ps(x + i)));
    for (; i < n; ++i)
        y[i] = g[i] * x[i];
}

LIDO_AVX2 void clamp(float* v, float lo, float hi, size_t n)
{
    const __m256 l = _mm256_set1_ps(lo), h = _mm256_set1_ps(hi);
    size_t i = 0;
    // max(x, lo) returns lo for a NaN x, like the plain loop.
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(v + i, _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(v + i), l), h));
    for (; i < n; ++i) {
        const float a = v[i] > lo ? v[i] : lo;
        v[i] = a < hi ? a : hi;
    }
}

LIDO_AVX2 void approach(float* out, double target, double diff, double ratio, size_t n)
{
    const double r4 = ratio * ratio * ratio * ratio;
    const double d1 = diff * ratio, d2 = d1 * ratio, d3 = d2 * ratio;
    __m256d d = _mm256_setr_pd(diff, d1, d2, d3);
    const __m256d t = _mm256_set1_pd(target), step = _mm256_set1_pd(r4);
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        _mm_storeu_ps(out + k, _mm256_cvtpd_ps(_mm256_add_pd(t, d)));
        d = _mm256_mul_pd(d, step);
    }
    alignas(32) double tail[4];
    _mm256_store_pd(tail, d);
    for (size_t j = 0; k < n; ++k, ++j)
        out[k] = float(target + tail[j]);
}

// 2^x for four doubles, the same series as exp2Series (fused, so within a
// rounding or two of it).
LIDO_AVX2 inline __m256d exp2x4(__m256d x)
{
    const __m256d n = _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d y = _mm256_mul_pd(_mm256_sub_pd(x, n), _mm256_set1_pd(detail::kLn2));
    __m256d p = _mm256_set1_pd(detail::kExpSeries[detail::kExpDegree]);
    for (int k = detail::kExpDegree - 1; k >= 0; --k)
        p = _mm256_fmadd_pd(p, y, _mm256_set1_pd(detail::kExpSeries[k]));
    const __m128i whole = _mm256_cvtpd_epi32(n);
    const __m256i bits = _mm256_slli_epi64(_mm256_add_epi64(_mm256_cvtepi32_epi64(whole), _mm256_set1_epi64x(1023)), 52);
    return _mm256_mul_pd(p, _mm256_castsi256_pd(bits));
}

LIDO_AVX2 void detune(const float* f, float f0, const float* cents, float* out, size_t n)
{
    const __m256d perCent = _mm256_set1_pd(1.0 / 1200.0);
    const __m256d constantF = _mm256_set1_pd(double(f0));
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d s = exp2x4(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(cents + i)), perCent));
        const __m256d hz = f ? _mm256_cvtps_pd(_mm_loadu_ps(f + i)) : constantF;
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_mul_pd(hz, s)));
    }
    for (; i < n; ++i)
        out[i] = float(double(f ? f[i] : f0) * detail::exp2Series(double(cents[i]) * (1.0 / 1200.0)));
}

LIDO_AVX2 void phaseIncrements(const float* hz, float nyquist, float rateScale, float* inc, size_t n)
{
    const __m256 hi = _mm256_set1_ps(nyquist), lo = _mm256_set1_ps(-nyquist), s = _mm256_set1_ps(rateScale);
    size_t i = 0;
    // min(x, nyquist) returns nyquist for a NaN x.
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(inc + i, _mm256_mul_ps(_mm256_max_ps(_mm256_min_ps(_mm256_loadu_ps(hz + i), hi), lo), s));
    for (; i < n; ++i) {
        float f = hz[i] < nyquist ? hz[i] : nyquist;
        f = f > -nyquist ? f : -nyquist;
        inc[i] = f * rateScale;
    }
}

// Positions of four frames from their increments: the running position
// before each frame, and the one after the last.
LIDO_AVX2 inline __m256d positions4(const float* inc, __m256d& base)
{
    const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(inc));
    const __m256d zero = _mm256_setzero_pd();
    // Inclusive prefix sum across the four lanes.
    __m256d s = _mm256_add_pd(x, _mm256_blend_pd(_mm256_permute4x64_pd(x, _MM_SHUFFLE(2, 1, 0, 0)), zero, 0x1));
    s = _mm256_add_pd(s, _mm256_blend_pd(_mm256_permute4x64_pd(s, _MM_SHUFFLE(1, 0, 0, 0)), zero, 0x3));
    const __m256d before = _mm256_add_pd(base, _mm256_sub_pd(s, x));
    base = _mm256_add_pd(base, _mm256_permute4x64_pd(s, _MM_SHUFFLE(3, 3, 3, 3)));
    return before;
}

LIDO_AVX2 void symmetricFir128(const float* taps, const float* current, float* out, size_t n)
{
    size_t i = 0;
    // Eight outputs at a time, each summed over the taps in registers.
    for (; i + 16 <= n; i += 16) {
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
        for (size_t j = 0; j < 64; ++j) {
            const __m256 tap = _mm256_set1_ps(taps[j]);
            const float* newer = current + i - j;
            const float* older = current + i - 127 + j;
            a0 = _mm256_fmadd_ps(tap, _mm256_add_ps(_mm256_loadu_ps(newer), _mm256_loadu_ps(older)), a0);
            a1 = _mm256_fmadd_ps(tap, _mm256_add_ps(_mm256_loadu_ps(newer + 8), _mm256_loadu_ps(older + 8)), a1);
        }
        _mm256_storeu_ps(out + i, a0);
        _mm256_storeu_ps(out + i + 8, a1);
    }
    for (; i < n; ++i) {
        float acc = 0.0f;
        for (size_t j = 0; j < 64; ++j)
            acc += taps[j] * (current[i - j] + current[i - 127 + j]);
        out[i] = acc;
    }
}

LIDO_AVX2 size_t firstOutside(const float* x, float lo, float hi, size_t n)
{
    const __m256 l = _mm256_set1_ps(lo), h = _mm256_set1_ps(hi);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(v, l, _CMP_GE_OQ), _mm256_cmp_ps(v, h, _CMP_LE_OQ));
        const unsigned outside = ~unsigned(_mm256_movemask_ps(inside)) & 0xffu;
        if (outside)
            return i + unsigned(__builtin_ctz(outside));
    }
    for (; i < n; ++i)
        if (!(x[i] >= lo && x[i] <= hi))
            return i;
    return n;
}

// Entries index[k] and index[k] + 1 for eight frames, by 64-bit loads: on
// many processors (and under the microcode that guards against gather data
// sampling) a gather costs several times as much as the loads it stands for.
LIDO_AVX2 inline void lookupPairs(const float* table, __m256i index, __m256& at, __m256& next)
{
    alignas(32) int32_t k[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), index);
    auto pair2 = [table](int32_t a, int32_t b) {  // {t[a], t[a+1], t[b], t[b+1]}
        const __m128 lo = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + a));
        return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(table + b));
    };
    const __m256 front = _mm256_set_m128(pair2(k[4], k[5]), pair2(k[0], k[1]));
    const __m256 back = _mm256_set_m128(pair2(k[6], k[7]), pair2(k[2], k[3]));
    at = _mm256_shuffle_ps(front, back, _MM_SHUFFLE(2, 0, 2, 0));
    next = _mm256_shuffle_ps(front, back, _MM_SHUFFLE(3, 1, 3, 1));
}

LIDO_AVX2 double wavetable(const WavetableRead& r, double start, const float* inc, float* out, size_t n)
{
    const bool single = r.lower == r.higher;
    const __m256i mask = _mm256_set1_epi32(int(r.mask));
    const __m256 weight = _mm256_set1_ps(r.lowerWeight);
    __m256d base = _mm256_set1_pd(start);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256d p0 = positions4(inc + i, base);
        const __m256d p1 = positions4(inc + i + 4, base);
        const __m256d w0 = _mm256_floor_pd(p0), w1 = _mm256_floor_pd(p1);
        const __m256 fraction =
            _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(p1, w1)), _mm256_cvtpd_ps(_mm256_sub_pd(p0, w0)));
        const __m256i whole = _mm256_set_m128i(_mm256_cvtpd_epi32(w1), _mm256_cvtpd_epi32(w0));
        const __m256i i0 = _mm256_and_si256(whole, mask);
        __m256 h0, h1;
        lookupPairs(r.higher, i0, h0, h1);
        __m256 y = _mm256_fmadd_ps(fraction, _mm256_sub_ps(h1, h0), h0);
        if (!single) {
            __m256 l0, l1;
            lookupPairs(r.lower, i0, l0, l1);
            const __m256 l = _mm256_fmadd_ps(fraction, _mm256_sub_ps(l1, l0), l0);
            y = _mm256_fmadd_ps(weight, _mm256_sub_ps(l, y), y);
        }
        _mm256_storeu_ps(out + i, y);
    }
    // The last few frames by the plain twin.
    return detail::kSse2Kernels.wavetable(r, _mm256_cvtsd_f64(base), inc + i, out + i, n - i);
}

LIDO_AVX2 void spectralProducts(float* accRe, float* accIm, const float* const* x, const float* const* h, int count,
                                int stride, int begin, int end, bool accumulate)
{
    // Real and imaginary parts each in two partial sums (xr hr and xi hi;
    // xr hi and xi hr), so that no sum waits on the one before it.
    for (int first = begin; first < end; first += 16) {
        __m256 rePlus[2], reMinus[2], imA[2], imB[2];
        for (int v = 0; v < 2; ++v) {
            rePlus[v] = accumulate ? _mm256_loadu_ps(accRe + first + 8 * v) : _mm256_setzero_ps();
            imA[v] = accumulate ? _mm256_loadu_ps(accIm + first + 8 * v) : _mm256_setzero_ps();
            reMinus[v] = _mm256_setzero_ps();
            imB[v] = _mm256_setzero_ps();
        }
        for (int m = 0; m < count; ++m) {
            const float* xr = x[m] + first;
            const float* hr = h[m] + first;
            for (int v = 0; v < 2; ++v) {
                const __m256 a = _mm256_loadu_ps(xr + 8 * v), b = _mm256_loadu_ps(xr + stride + 8 * v);
                const __m256 c = _mm256_loadu_ps(hr + 8 * v), d = _mm256_loadu_ps(hr + stride + 8 * v);
                rePlus[v] = _mm256_fmadd_ps(a, c, rePlus[v]);
                reMinus[v] = _mm256_fmadd_ps(b, d, reMinus[v]);
                imA[v] = _mm256_fmadd_ps(a, d, imA[v]);
                imB[v] = _mm256_fmadd_ps(b, c, imB[v]);
            }
        }
        for (int v = 0; v < 2; ++v) {
            _mm256_storeu_ps(accRe + first + 8 * v, _mm256_sub_ps(rePlus[v], reMinus[v]));
            _mm256_storeu_ps(accIm + first + 8 * v, _mm256_add_ps(imA[v], imB[v]));
        }
    }
}

LIDO_AVX2 void biquad(const float* in, float* out, size_t n, const double* c, double* s, float runaway)
{
    detail::biquadLoop<true, false>(in, out, n, c, s, runaway);
}

LIDO_AVX2 void biquadVarying(const float* in, float* out, size_t n, const double* c, double* s, float runaway)
{
    detail::biquadLoop<true, true>(in, out, n, c, s, runaway);
}

}  // namespace

namespace detail {
const VectorKernels kAvx2Kernels{SimdLevel::Avx2, scale, multiply, clamp, approach, detune, phaseIncrements, symmetricFir128, firstOutside,
                                 wavetable, biquad, biquadVarying, spectralProducts};
}  // namespace detail

}  // namespace wa
