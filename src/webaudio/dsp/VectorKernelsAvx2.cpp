// The AVX2/FMA set. Compiled for the baseline like the rest of the engine:
// only these functions are built for AVX2, and they run only when the
// processor has it (see vectorKernels()).
#include "webaudio/dsp/BiquadLoop.h"
#include "webaudio/dsp/DesignMath.h"
#include "webaudio/dsp/Exp2Series.h"
#include "webaudio/dsp/VectorKernels.h"
#include "webaudio/dsp/VectorKernelsPairing.h"

#include <immintrin.h>

#include <algorithm>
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
    static_assert(detail::kApproachLanes == 16);
    alignas(32) double terms[16];
    const double r16 = detail::approachStart(diff, ratio, terms);
    const __m256d t = _mm256_set1_pd(target), step = _mm256_set1_pd(r16);
    __m256d d[4];
    for (int v = 0; v < 4; ++v)
        d[v] = _mm256_load_pd(terms + 4 * v);
    size_t k = 0;
    for (; k + 16 <= n; k += 16)
        for (int v = 0; v < 4; ++v) {
            _mm_storeu_ps(out + k + 4 * v, _mm256_cvtpd_ps(_mm256_add_pd(t, d[v])));
            d[v] = _mm256_mul_pd(d[v], step);
        }
    for (int v = 0; v < 4; ++v)
        _mm256_store_pd(terms + 4 * v, d[v]);
    for (size_t j = 0; k < n; ++k, ++j)
        out[k] = float(target + terms[j]);
}

// 2^(n >> 1) and 2^(n - (n >> 1)) from their exponents' bits.
LIDO_AVX2 inline __m256 powerOfTwo(__m256i n)
{
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(127)), 23));
}

// detail::detuneFrame for eight frames, the polynomial fused.
LIDO_AVX2 inline __m256 detune8(__m256 hz, __m256 cents)
{
    const __m256 shift = _mm256_set1_ps(detail::kRoundingShift);
    __m256 x = _mm256_mul_ps(cents, _mm256_set1_ps(detail::kOctavesPerCent));
    asm("" : "+x"(x));  // rounded, as in detail::octavesOf
    const __m256 shifted = _mm256_add_ps(x, shift);
    const __m256 r = _mm256_sub_ps(x, _mm256_sub_ps(shifted, shift));
    __m256 p = _mm256_set1_ps(detail::kExp2Poly[detail::kExp2Degree]);
    for (int k = detail::kExp2Degree - 1; k >= 0; --k)
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(detail::kExp2Poly[k]));
    const __m256i shiftBits = _mm256_set1_epi32(int(detail::kRoundingShiftBits));
    const __m256i whole = _mm256_sub_epi32(_mm256_castps_si256(shifted), shiftBits);
    const __m256i half = _mm256_srai_epi32(whole, 1);
    const __m256 scaled = _mm256_mul_ps(_mm256_mul_ps(hz, p), powerOfTwo(half));
    return _mm256_mul_ps(scaled, powerOfTwo(_mm256_sub_epi32(whole, half)));
}

LIDO_AVX2 void detune(const float* f, float f0, const float* cents, float* out, size_t n)
{
    size_t i = 0;
    if (f) {
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_ps(out + i, detune8(_mm256_loadu_ps(f + i), _mm256_loadu_ps(cents + i)));
        for (; i < n; ++i)
            out[i] = detail::detuneFrame(f[i], cents[i]);
    } else {
        const __m256 hz = _mm256_set1_ps(f0);
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_ps(out + i, detune8(hz, _mm256_loadu_ps(cents + i)));
        for (; i < n; ++i)
            out[i] = detail::detuneFrame(f0, cents[i]);
    }
}

LIDO_AVX2 FrequencySpan phaseIncrements(const float* hz, float nyquist, float rateScale, float* inc, size_t n)
{
    const __m256 hi = _mm256_set1_ps(nyquist), lo = _mm256_set1_ps(-nyquist), s = _mm256_set1_ps(rateScale);
    __m256 lowest = _mm256_set1_ps(INFINITY), highest = _mm256_set1_ps(-INFINITY);
    size_t i = 0;
    // min(x, nyquist) returns nyquist for a NaN x.
    for (; i + 8 <= n; i += 8) {
        const __m256 f = _mm256_max_ps(_mm256_min_ps(_mm256_loadu_ps(hz + i), hi), lo);
        _mm256_storeu_ps(inc + i, _mm256_mul_ps(f, s));
        lowest = _mm256_min_ps(lowest, f);
        highest = _mm256_max_ps(highest, f);
    }
    __m128 l = _mm_min_ps(_mm256_castps256_ps128(lowest), _mm256_extractf128_ps(lowest, 1));
    __m128 h = _mm_max_ps(_mm256_castps256_ps128(highest), _mm256_extractf128_ps(highest, 1));
    l = _mm_min_ps(l, _mm_movehl_ps(l, l));
    h = _mm_max_ps(h, _mm_movehl_ps(h, h));
    FrequencySpan span{_mm_cvtss_f32(_mm_min_ss(l, _mm_shuffle_ps(l, l, 1))),
                       _mm_cvtss_f32(_mm_max_ss(h, _mm_shuffle_ps(h, h, 1)))};
    for (; i < n; ++i) {
        float f = hz[i] < nyquist ? hz[i] : nyquist;
        f = f > -nyquist ? f : -nyquist;
        inc[i] = f * rateScale;
        span.lowest = std::min(span.lowest, f);
        span.highest = std::max(span.highest, f);
    }
    return span;
}

LIDO_AVX2 void symmetricFir128(const float* taps, const float* current, float* out, size_t n)
{
    size_t i = 0;
    // Thirty-two outputs at a time, each summed over the taps in registers,
    // so one broadcast and one loop step serve four vectors. Every output
    // still sums its taps in order, so the result matches the narrower loop.
    for (; i + 32 <= n; i += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
        __m256 a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
        const float* newer = current + i;
        const float* older = current + i - 127;
#pragma GCC unroll 4
        for (size_t j = 0; j < 64; ++j) {
            const __m256 tap = _mm256_set1_ps(taps[j]);
            a0 = _mm256_fmadd_ps(tap, _mm256_add_ps(_mm256_loadu_ps(newer - j), _mm256_loadu_ps(older + j)), a0);
            a1 = _mm256_fmadd_ps(tap, _mm256_add_ps(_mm256_loadu_ps(newer - j + 8), _mm256_loadu_ps(older + j + 8)), a1);
            a2 = _mm256_fmadd_ps(tap, _mm256_add_ps(_mm256_loadu_ps(newer - j + 16), _mm256_loadu_ps(older + j + 16)), a2);
            a3 = _mm256_fmadd_ps(tap, _mm256_add_ps(_mm256_loadu_ps(newer - j + 24), _mm256_loadu_ps(older + j + 24)), a3);
        }
        _mm256_storeu_ps(out + i, a0);
        _mm256_storeu_ps(out + i + 8, a1);
        _mm256_storeu_ps(out + i + 16, a2);
        _mm256_storeu_ps(out + i + 24, a3);
    }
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

// Entries k[f] and k[f] + 1 for eight frames f, without a gather (slow on
// many processors, more so under the microcode that guards against gather
// data sampling): a 16-byte load for each frame, from the entry for even
// frames and from two entries before it for odd ones, so that a blend puts
// the pairs of frames 0, 1, 4, 5 (and 2, 3, 6, 7) side by side.
LIDO_AVX2 inline __m256 pairsOfFour(const float* table, const int64_t* k, int even, int odd)
{
    const __m256 e = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(table + k[even])),
                                          _mm_loadu_ps(table + k[even + 4]), 1);
    const __m256 o = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(table + k[odd] - 2)),
                                          _mm_loadu_ps(table + k[odd + 4] - 2), 1);
    return _mm256_blend_ps(e, o, 0xcc);
}

LIDO_AVX2 inline void lookupPairs(const float* table, const int64_t* k, __m256& at, __m256& next)
{
    const __m256 front = pairsOfFour(table, k, 0, 1), back = pairsOfFour(table, k, 2, 3);
    at = _mm256_shuffle_ps(front, back, _MM_SHUFFLE(2, 0, 2, 0));
    next = _mm256_shuffle_ps(front, back, _MM_SHUFFLE(3, 1, 3, 1));
}

// Sums of four increments from each of four frames on: the step from the
// positions of four frames to those of the next four.
LIDO_AVX2 inline __m256d fourSteps(const double* steps)
{
    const __m256d a = _mm256_add_pd(_mm256_load_pd(steps), _mm256_loadu_pd(steps + 1));
    return _mm256_add_pd(a, _mm256_add_pd(_mm256_loadu_pd(steps + 2), _mm256_loadu_pd(steps + 3)));
}

// Table entries (masked) and fractions for four positions.
LIDO_AVX2 inline __m128 splitPositions(__m256d p, __m256i mask, int64_t* entries)
{
    // Adding 1.5 * 2^52 leaves a whole number's low bits in the mantissa.
    const __m256d wholeShift = _mm256_set1_pd(0x1.8p52);
    const __m256d whole = _mm256_floor_pd(p);
    _mm256_store_si256(reinterpret_cast<__m256i*>(entries),
                       _mm256_and_si256(_mm256_castpd_si256(_mm256_add_pd(whole, wholeShift)), mask));
    // Read back from memory: a load costs less than taking lanes apart.
    asm("" : "+m"(*reinterpret_cast<int64_t(*)[4]>(entries)));
    return _mm256_cvtpd_ps(_mm256_sub_pd(p, whole));
}

// Up to 128 frames: the increments are widened to double first, so that
// the positions advance four frames at a time by sums of four increments
// (summed in another order than frame by frame: within about 1e-16 of an
// entry per frame).
// `steps` holds the n increments, with room for 8 more.
// How a read's frames leave it: as read, times a gain per frame or one
// scale, written or added to what the output holds.
enum class Gain { None, PerFrame, Scale };

template <bool Single, Gain G, bool Add>
LIDO_AVX2 double readSteps(const WavetableRead& r, double start, double* steps, float* out, size_t n)
{
    const float* gain = r.gain;
    const __m256 scale = _mm256_set1_ps(r.scale);
    size_t i;
    for (size_t j = 0; j < 8; ++j)
        steps[n + j] = 0.0;  // the frames past the end stay at the end

    const float* higher = r.higher;
    const float* lower = r.lower;
    const __m256i mask = _mm256_set1_epi64x(int64_t(r.mask));
    const __m256 weight = _mm256_set1_ps(r.lowerWeight);
    const double p1 = start + steps[0], p2 = p1 + steps[1];
    __m256d p = _mm256_setr_pd(start, p1, p2, p2 + steps[2]);
    alignas(32) int64_t entries[8];
    alignas(32) float tail[8];
    for (i = 0; i < n; i += 8) {
        const __m256d p0 = p;
        const __m256d p4 = _mm256_add_pd(p0, fourSteps(steps + i));
        p = _mm256_add_pd(p4, fourSteps(steps + i + 4));
        const __m256 fraction =
            _mm256_set_m128(splitPositions(p4, mask, entries + 4), splitPositions(p0, mask, entries));
        __m256 h0, h1;
        lookupPairs(higher, entries, h0, h1);
        __m256 y = _mm256_fmadd_ps(fraction, _mm256_sub_ps(h1, h0), h0);
        if (!Single) {
            __m256 l0, l1;
            lookupPairs(lower, entries, l0, l1);
            const __m256 l = _mm256_fmadd_ps(fraction, _mm256_sub_ps(l1, l0), l0);
            y = _mm256_fmadd_ps(weight, _mm256_sub_ps(l, y), y);
        }
        if (i + 8 <= n) {
            if (G == Gain::PerFrame)
                y = _mm256_mul_ps(y, _mm256_loadu_ps(gain + i));
            if (G == Gain::Scale)
                y = _mm256_mul_ps(y, scale);
            if (Add) {
                asm("" : "+x"(y));  // the product rounded before the sum, never fused with it
                y = _mm256_add_ps(_mm256_loadu_ps(out + i), y);
            }
            _mm256_storeu_ps(out + i, y);
        } else {
            // The last frames go through the same vector products and sums,
            // from copies of their own.
            alignas(32) float gains[8] = {}, held[8] = {};
            for (size_t k = 0; k < n - i; ++k) {
                if (G == Gain::PerFrame)
                    gains[k] = gain[i + k];
                if (Add)
                    held[k] = out[i + k];
            }
            if (G == Gain::PerFrame)
                y = _mm256_mul_ps(y, _mm256_load_ps(gains));
            if (G == Gain::Scale)
                y = _mm256_mul_ps(y, scale);
            if (Add) {
                asm("" : "+x"(y));
                y = _mm256_add_ps(_mm256_load_ps(held), y);
            }
            _mm256_store_ps(tail, y);
            for (size_t k = 0; k < n - i; ++k)
                out[i + k] = tail[k];
            // The position after the last frame is the one frame n would read.
            alignas(32) double at[8];
            _mm256_store_pd(at, p0);
            _mm256_store_pd(at + 4, p4);
            return at[n - i];
        }
    }
    return _mm256_cvtsd_f64(p);
}

template <bool Single>
LIDO_AVX2 double readChunkOf(const WavetableRead& r, double start, double* steps, float* out, size_t n)
{
    if (r.add)
        return r.gain ? readSteps<Single, Gain::PerFrame, true>(r, start, steps, out, n)
                      : readSteps<Single, Gain::Scale, true>(r, start, steps, out, n);
    if (r.gain)
        return readSteps<Single, Gain::PerFrame, false>(r, start, steps, out, n);
    return r.scale != 1.0f ? readSteps<Single, Gain::Scale, false>(r, start, steps, out, n)
                           : readSteps<Single, Gain::None, false>(r, start, steps, out, n);
}

LIDO_AVX2 double readChunk(const WavetableRead& r, double start, double* steps, float* out, size_t n)
{
    return r.lower == r.higher ? readChunkOf<true>(r, start, steps, out, n)
                               : readChunkOf<false>(r, start, steps, out, n);
}

LIDO_AVX2 double wavetable(const WavetableRead& r, double start, const float* inc, float* out, size_t n)
{
    alignas(32) double steps[128 + 8];
    for (size_t done = 0; done < n; done += 128) {
        const size_t len = std::min<size_t>(128, n - done);
        size_t i = 0;
        for (; i + 4 <= len; i += 4)
            _mm256_store_pd(steps + i, _mm256_cvtps_pd(_mm_loadu_ps(inc + done + i)));
        for (; i < len; ++i)
            steps[i] = double(inc[done + i]);
        start = readChunk(r.from(done), start, steps, out + done, len);
    }
    return start;
}

template <bool PerFrame, bool Detuned>
LIDO_AVX2 double oscillateWith(const WavetableRead& r, double start, const float* f, float f0, const float* cents,
                               float nyquist, float rateScale, float* out, size_t n, FrequencySpan& span,
                               float limit)
{
    const __m256 hi = _mm256_set1_ps(nyquist), lo = _mm256_set1_ps(-nyquist), s = _mm256_set1_ps(rateScale);
    __m256 lowest = _mm256_set1_ps(INFINITY), highest = _mm256_set1_ps(-INFINITY);
    span = {INFINITY, -INFINITY};
    alignas(32) double steps[128 + 8];
    for (size_t done = 0; done < n; done += 128) {
        const size_t len = std::min<size_t>(128, n - done);
        size_t i = 0;
        for (; i + 8 <= len; i += 8) {
            __m256 hz = PerFrame ? _mm256_loadu_ps(f + done + i) : _mm256_set1_ps(f0);
            if (Detuned)
                hz = detune8(hz, _mm256_loadu_ps(cents + done + i));
            hz = _mm256_max_ps(_mm256_min_ps(hz, hi), lo);  // min(x, nyquist) returns nyquist for a NaN x
            lowest = _mm256_min_ps(lowest, hz);
            highest = _mm256_max_ps(highest, hz);
            const __m256 inc = _mm256_mul_ps(hz, s);
            _mm256_store_pd(steps + i, _mm256_cvtps_pd(_mm256_castps256_ps128(inc)));
            _mm256_store_pd(steps + i + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(inc, 1)));
        }
        for (; i < len; ++i) {
            float hz = PerFrame ? f[done + i] : f0;
            if (Detuned)
                hz = detail::detuneFrame(hz, cents[done + i]);
            hz = hz < nyquist ? hz : nyquist;
            hz = hz > -nyquist ? hz : -nyquist;
            span.lowest = hz < span.lowest ? hz : span.lowest;
            span.highest = hz > span.highest ? hz : span.highest;
            steps[i] = double(hz * rateScale);
        }
        alignas(32) float l[8], h[8];
        _mm256_store_ps(l, lowest);
        _mm256_store_ps(h, highest);
        for (int k = 0; k < 8; ++k) {
            span.lowest = l[k] < span.lowest ? l[k] : span.lowest;
            span.highest = h[k] > span.highest ? h[k] : span.highest;
        }
        if (span.highest > limit || span.lowest < -limit)
            return start;
        start = readChunk(r.from(done), start, steps, out + done, len);
    }
    return start;
}

LIDO_AVX2 double oscillate(const WavetableRead& r, double start, const float* f, float f0, const float* cents,
                           float nyquist, float rateScale, float* out, size_t n, FrequencySpan& span,
                               float limit)
{
    if (f)
        return cents ? oscillateWith<true, true>(r, start, f, f0, cents, nyquist, rateScale, out, n, span, limit)
                     : oscillateWith<true, false>(r, start, f, f0, cents, nyquist, rateScale, out, n, span, limit);
    return cents ? oscillateWith<false, true>(r, start, f, f0, cents, nyquist, rateScale, out, n, span, limit)
                 : oscillateWith<false, false>(r, start, f, f0, cents, nyquist, rateScale, out, n, span, limit);
}

// 2^k for whole k (as doubles) within the normal range.
LIDO_AVX2 inline __m256d powerOfTwo4(__m256d k)
{
    // Adding 1.5 * 2^52 leaves a whole number's low bits in the mantissa.
    const __m256d biased = _mm256_add_pd(k, _mm256_set1_pd(1023.0 + 0x1.8p52));
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(biased), 52));
}

LIDO_AVX2 void sinCos(const double* x, double* s, double* c, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        const __m256d k = _mm256_round_pd(_mm256_mul_pd(v, _mm256_set1_pd(detail::kTwoOverPi)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d r = _mm256_sub_pd(_mm256_sub_pd(v, _mm256_mul_pd(k, _mm256_set1_pd(detail::kHalfPiHigh))),
                                        _mm256_mul_pd(k, _mm256_set1_pd(detail::kHalfPiLow)));
        const __m256d z = _mm256_mul_pd(r, r);
        __m256d ps = _mm256_set1_pd(detail::kSin[5]);
        __m256d pc = _mm256_set1_pd(detail::kCos[5]);
        for (int j = 4; j >= 0; --j) {
            ps = _mm256_fmadd_pd(ps, z, _mm256_set1_pd(detail::kSin[j]));
            pc = _mm256_fmadd_pd(pc, z, _mm256_set1_pd(detail::kCos[j]));
        }
        const __m256d sr = _mm256_fmadd_pd(_mm256_mul_pd(r, z), ps, r);
        const __m256d cr = _mm256_fmadd_pd(_mm256_mul_pd(z, z), pc,
                                           _mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_set1_pd(0.5), z)));
        const __m256d negate = _mm256_set1_pd(-0.0);
        const __m256d one = _mm256_cmp_pd(k, _mm256_set1_pd(1.0), _CMP_EQ_OQ);
        const __m256d two = _mm256_cmp_pd(k, _mm256_set1_pd(2.0), _CMP_EQ_OQ);
        // Quadrant 1: (cos r, -sin r); quadrant 2: (-sin r, -cos r).
        __m256d sv = _mm256_blendv_pd(sr, cr, one);
        __m256d cv = _mm256_blendv_pd(cr, _mm256_xor_pd(sr, negate), one);
        sv = _mm256_blendv_pd(sv, _mm256_xor_pd(sr, negate), two);
        cv = _mm256_blendv_pd(cv, _mm256_xor_pd(cr, negate), two);
        _mm256_storeu_pd(s + i, sv);
        _mm256_storeu_pd(c + i, cv);
    }
    for (; i < n; ++i)
        detail::sinCosFrame(x[i], s[i], c[i]);
}

LIDO_AVX2 void exp(const double* x, double* y, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        // Held inside the range for the arithmetic; the ends and NaN are put
        // back at the end.
        const __m256d held = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(detail::kExpUnderflow)),
                                           _mm256_set1_pd(detail::kExpOverflow));
        const __m256d k = _mm256_round_pd(_mm256_mul_pd(held, _mm256_set1_pd(detail::kLog2E)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d r = _mm256_sub_pd(_mm256_sub_pd(held, _mm256_mul_pd(k, _mm256_set1_pd(detail::kLn2High))),
                                        _mm256_mul_pd(k, _mm256_set1_pd(detail::kLn2Low)));
        __m256d p = _mm256_set1_pd(detail::kExpTaylor[0]);
        for (int j = 1; j < 12; ++j)
            p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(detail::kExpTaylor[j]));
        const __m256d one = _mm256_set1_pd(1.0);
        p = _mm256_fmadd_pd(_mm256_fmadd_pd(p, r, one), r, one);
        const __m256d half = _mm256_floor_pd(_mm256_mul_pd(k, _mm256_set1_pd(0.5)));
        __m256d e = _mm256_mul_pd(_mm256_mul_pd(p, powerOfTwo4(half)), powerOfTwo4(_mm256_sub_pd(k, half)));
        e = _mm256_blendv_pd(e, _mm256_set1_pd(INFINITY), _mm256_cmp_pd(v, _mm256_set1_pd(detail::kExpOverflow), _CMP_GT_OQ));
        e = _mm256_blendv_pd(e, _mm256_setzero_pd(), _mm256_cmp_pd(v, _mm256_set1_pd(detail::kExpUnderflow), _CMP_LT_OQ));
        e = _mm256_blendv_pd(e, v, _mm256_cmp_pd(v, v, _CMP_UNORD_Q));
        _mm256_storeu_pd(y + i, e);
    }
    for (; i < n; ++i)
        y[i] = detail::expFrame(x[i]);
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

// Eight complex values (16 floats) split into real and imaginary parts, in
// order or (Reversed) last first.
template <bool Reversed>
LIDO_AVX2 inline void deinterleave(const float* z, __m256& re, __m256& im)
{
    const __m256 lo = _mm256_loadu_ps(z), hi = _mm256_loadu_ps(z + 8);
    // The shuffles leave values 0 1 4 5 | 2 3 6 7.
    const __m256i order
        = Reversed ? _mm256_setr_epi32(7, 6, 3, 2, 5, 4, 1, 0) : _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    re = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), order);
    im = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)), order);
}

LIDO_AVX2 inline void interleave(float* z, __m256 re, __m256 im)
{
    const __m256 front = _mm256_unpacklo_ps(re, im);  // values 0 1 | 4 5
    const __m256 back = _mm256_unpackhi_ps(re, im);   // values 2 3 | 6 7
    _mm256_storeu_ps(z, _mm256_permute2f128_ps(front, back, 0x20));
    _mm256_storeu_ps(z + 8, _mm256_permute2f128_ps(front, back, 0x31));
}

LIDO_AVX2 inline __m256 reversed(__m256 v)
{
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

LIDO_AVX2 inline void transpose8(__m256 v[8])
{
    __m256 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(v[i], v[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(v[i], v[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        v[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
}

// Eight pairs of detail::unpackPairsLoop: a = Z[k + j], b = Z[M - k - j] in
// lane j give x = X[k + j] and y = X[M - k - j].
struct Split8 {
    __m256 re, im;
};

LIDO_AVX2 inline void unpack8(Split8 a, Split8 b, const float* cosines, const float* sines, Split8& x, Split8& y)
{
    const __m256 c = _mm256_loadu_ps(cosines), s = _mm256_loadu_ps(sines);
    const __m256 er = _mm256_add_ps(a.re, b.re), ei = _mm256_sub_ps(a.im, b.im);
    const __m256 orr = _mm256_add_ps(a.im, b.im), oi = _mm256_sub_ps(b.re, a.re);
    const __m256 tr = _mm256_fmsub_ps(c, orr, _mm256_mul_ps(s, oi));
    const __m256 ti = _mm256_fmadd_ps(c, oi, _mm256_mul_ps(s, orr));
    x = {_mm256_add_ps(er, tr), _mm256_add_ps(ei, ti)};
    y = {_mm256_sub_ps(er, tr), _mm256_sub_ps(ti, ei)};
}

// Eight pairs of detail::repackPairsLoop: y1 = Y[k + j], y2 = Y[M - k - j] in
// lane j give a = Z[k + j] and b = Z[M - k - j].
LIDO_AVX2 inline void repack8(Split8 y1, Split8 y2, const float* cosines, const float* sines, Split8& a, Split8& b)
{
    const __m256 c = _mm256_loadu_ps(cosines), s = _mm256_loadu_ps(sines);
    const __m256 er = _mm256_add_ps(y1.re, y2.re), ei = _mm256_sub_ps(y1.im, y2.im);
    const __m256 dr = _mm256_sub_ps(y1.re, y2.re), di = _mm256_add_ps(y1.im, y2.im);
    const __m256 orr = _mm256_fmadd_ps(dr, c, _mm256_mul_ps(di, s));
    const __m256 oi = _mm256_fmsub_ps(di, c, _mm256_mul_ps(dr, s));
    a = {_mm256_sub_ps(er, oi), _mm256_add_ps(ei, orr)};
    b = {_mm256_add_ps(er, oi), _mm256_sub_ps(orr, ei)};
}

// Bin 0 pairs with Z[M], which wraps to Z[0]: it is left to the plain loop,
// and the rest goes eight pairs at a time.
LIDO_AVX2 void unpackPairs(const float* data, const float* cosines, const float* sines, float* re, float* im, int m,
                           int begin, int end)
{
    const detail::NaturalPosition natural;
    int k = begin;
    if (k == 0 && k < end) {
        detail::unpackPairsLoop(data, cosines, sines, re, im, m, 0, 1, natural);
        k = 1;
    }
    for (; k + 8 <= end; k += 8) {
        Split8 a, b, x, y;
        deinterleave<false>(data + 2 * k, a.re, a.im);
        deinterleave<true>(data + 2 * (m - k - 7), b.re, b.im);
        unpack8(a, b, cosines + k, sines + k, x, y);
        _mm256_storeu_ps(re + k, x.re);
        _mm256_storeu_ps(im + k, x.im);
        _mm256_storeu_ps(re + m - k - 7, reversed(y.re));
        _mm256_storeu_ps(im + m - k - 7, reversed(y.im));
    }
    detail::unpackPairsLoop(data, cosines, sines, re, im, m, k, end, natural);
}

LIDO_AVX2 void repackPairs(const float* re, const float* im, const float* cosines, const float* sines, float* data,
                           int m, int begin, int end)
{
    const detail::NaturalPosition natural;
    int k = begin;
    if (k == 0 && k < end) {
        detail::repackPairsLoop(re, im, cosines, sines, data, m, 0, 1, natural);
        k = 1;
    }
    for (; k + 8 <= end; k += 8) {
        const Split8 y1{_mm256_loadu_ps(re + k), _mm256_loadu_ps(im + k)};
        const Split8 y2{reversed(_mm256_loadu_ps(re + m - k - 7)), reversed(_mm256_loadu_ps(im + m - k - 7))};
        Split8 a, b;
        repack8(y1, y2, cosines + k, sines + k, a, b);
        interleave(data + 2 * k, a.re, a.im);
        interleave(data + 2 * (m - k - 7), reversed(b.re), reversed(b.im));
    }
    detail::repackPairsLoop(re, im, cosines, sines, data, m, k, end, natural);
}

// With eight rows of P points, the 64 bins from k0 = 64 Q are Z[8 q + j] at
// row j, column q, for the eight columns from q0 = 8 Q: eight short row
// pieces, transposed in registers into bin order. Their partners Z[M - 8 q - j]
// sit at row 8 - j, column P - 1 - q (row 0, column P - q for j = 0), in the
// row pieces that end at those columns, read last first.
constexpr int kBlockBins = 64;

inline int partnerPiece(int j, int rowPoints, int q0)  // first complex value of row j's partners
{
    const int row = (8 - j) & 7;
    const int lastColumn = j == 0 ? rowPoints - q0 : rowPoints - 1 - q0;
    return row * rowPoints + lastColumn - 7;
}

LIDO_AVX2 void unpackBlockEightRows(const float* data, const float* cosines, const float* sines, float* re, float* im,
                                    int m, int k0)
{
    const int rowPoints = m / 8, q0 = k0 / 8;
    __m256 ar[8], ai[8], br[8], bi[8];
    for (int j = 0; j < 8; ++j) {
        deinterleave<false>(data + 2 * (j * rowPoints + q0), ar[j], ai[j]);
        deinterleave<true>(data + 2 * partnerPiece(j, rowPoints, q0), br[j], bi[j]);
    }
    transpose8(ar);
    transpose8(ai);
    transpose8(br);
    transpose8(bi);
    for (int i = 0; i < 8; ++i) {
        const int k = k0 + 8 * i;
        Split8 x, y;
        unpack8({ar[i], ai[i]}, {br[i], bi[i]}, cosines + k, sines + k, x, y);
        _mm256_storeu_ps(re + k, x.re);
        _mm256_storeu_ps(im + k, x.im);
        _mm256_storeu_ps(re + m - k - 7, reversed(y.re));
        _mm256_storeu_ps(im + m - k - 7, reversed(y.im));
    }
}

LIDO_AVX2 void repackBlockEightRows(const float* re, const float* im, const float* cosines, const float* sines,
                                    float* data, int m, int k0)
{
    const int rowPoints = m / 8, q0 = k0 / 8;
    __m256 ar[8], ai[8], br[8], bi[8];
    for (int i = 0; i < 8; ++i) {
        const int k = k0 + 8 * i;
        const Split8 y1{_mm256_loadu_ps(re + k), _mm256_loadu_ps(im + k)};
        const Split8 y2{reversed(_mm256_loadu_ps(re + m - k - 7)), reversed(_mm256_loadu_ps(im + m - k - 7))};
        Split8 a, b;
        repack8(y1, y2, cosines + k, sines + k, a, b);
        ar[i] = a.re;
        ai[i] = a.im;
        br[i] = b.re;
        bi[i] = b.im;
    }
    transpose8(ar);
    transpose8(ai);
    transpose8(br);
    transpose8(bi);
    for (int j = 0; j < 8; ++j) {
        interleave(data + 2 * (j * rowPoints + q0), ar[j], ai[j]);
        interleave(data + 2 * partnerPiece(j, rowPoints, q0), reversed(br[j]), reversed(bi[j]));
    }
}

// Whole blocks from bin 64 on (the first holds bin 0, whose partner wraps);
// the plain loop does the rest of the range.
inline int firstBlockBin(int begin, int end)
{
    return std::min(end, std::max(kBlockBins, (begin + kBlockBins - 1) / kBlockBins * kBlockBins));
}

LIDO_AVX2 void unpackPairsEightRows(const float* data, const float* cosines, const float* sines, float* re, float* im,
                                    int m, int begin, int end)
{
    const detail::EightRowPosition position{m / 8};
    int k = firstBlockBin(begin, end);
    detail::unpackPairsLoop(data, cosines, sines, re, im, m, begin, k, position);
    for (; k + kBlockBins <= end; k += kBlockBins)
        unpackBlockEightRows(data, cosines, sines, re, im, m, k);
    detail::unpackPairsLoop(data, cosines, sines, re, im, m, k, end, position);
}

LIDO_AVX2 void repackPairsEightRows(const float* re, const float* im, const float* cosines, const float* sines,
                                    float* data, int m, int begin, int end)
{
    const detail::EightRowPosition position{m / 8};
    int k = firstBlockBin(begin, end);
    detail::repackPairsLoop(re, im, cosines, sines, data, m, begin, k, position);
    for (; k + kBlockBins <= end; k += kBlockBins)
        repackBlockEightRows(re, im, cosines, sines, data, m, k);
    detail::repackPairsLoop(re, im, cosines, sines, data, m, k, end, position);
}

// The block loop of the plain set, four outputs to a register: the inputs
// are widened to double a chunk ahead, so that each block broadcasts them
// straight from memory; the next block waits on one lane permute and two
// multiply-adds for eight frames.
LIDO_AVX2 void biquad(const float* in, float* out, size_t n, const BiquadBlock& b, double* s, float runaway)
{
    constexpr size_t K = BiquadBlock::kFrames;
    static_assert(K == 8, "two registers of four outputs");
    constexpr size_t kChunk = 128;
    double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    const __m256d limit = _mm256_set1_pd(double(runaway));
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d hx1Lo = _mm256_load_pd(b.fromHistory[0]), hx1Hi = _mm256_load_pd(b.fromHistory[0] + 4);
    const __m256d hx2Lo = _mm256_load_pd(b.fromHistory[1]), hx2Hi = _mm256_load_pd(b.fromHistory[1] + 4);
    const __m256d hy1Lo = _mm256_load_pd(b.fromHistory[2]), hy1Hi = _mm256_load_pd(b.fromHistory[2] + 4);
    const __m256d hy2Lo = _mm256_load_pd(b.fromHistory[3]), hy2Hi = _mm256_load_pd(b.fromHistory[3] + 4);
    // x[-2], x[-1], then the chunk's inputs in double.
    alignas(32) double x[kChunk + 4];
    size_t i = 0;
    while (i + K <= n) {
        const size_t blocks = std::min(n - i, kChunk) / K;
        x[2] = x2;
        x[3] = x1;
        for (size_t j = 0; j < blocks * K; j += 4)
            _mm256_store_pd(x + 4 + j, _mm256_cvtps_pd(_mm_loadu_ps(in + i + j)));
        __m256d Y1 = _mm256_set1_pd(y1), Y2 = _mm256_set1_pd(y2);
        for (size_t block = 0; block < blocks; ++block, i += K) {
            const double* xb = x + 4 + block * K;
            const __m256d X1 = _mm256_broadcast_sd(xb - 1), X2 = _mm256_broadcast_sd(xb - 2);
            __m256d lo = _mm256_mul_pd(hx1Lo, X1), hi = _mm256_mul_pd(hx1Hi, X1);
            lo = _mm256_fmadd_pd(hx2Lo, X2, lo);
            hi = _mm256_fmadd_pd(hx2Hi, X2, hi);
            for (size_t k = 0; k < 4; ++k) {
                const __m256d xk = _mm256_broadcast_sd(xb + k);
                lo = _mm256_fmadd_pd(_mm256_load_pd(b.fromInput[k]), xk, lo);
                hi = _mm256_fmadd_pd(_mm256_load_pd(b.fromInput[k] + 4), xk, hi);
            }
            // Inputs 4..7 weigh on outputs 4..7 as inputs 0..3 on outputs 0..3.
            for (size_t k = 4; k < K; ++k)
                hi = _mm256_fmadd_pd(_mm256_load_pd(b.fromInput[k - 4]), _mm256_broadcast_sd(xb + k), hi);
            lo = _mm256_fmadd_pd(hy1Lo, Y1, _mm256_fmadd_pd(hy2Lo, Y2, lo));
            hi = _mm256_fmadd_pd(hy1Hi, Y1, _mm256_fmadd_pd(hy2Hi, Y2, hi));
            const __m256d tame = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(lo, magnitude), limit, _CMP_LE_OQ),
                                               _mm256_cmp_pd(_mm256_and_pd(hi, magnitude), limit, _CMP_LE_OQ));
            if (_mm256_movemask_pd(tame) != 0xF) [[unlikely]] {
                x1 = xb[-1];
                x2 = xb[-2];
                y1 = _mm256_cvtsd_f64(Y1);
                y2 = _mm256_cvtsd_f64(Y2);
                detail::biquadRun<true, false>(in, out, i, i + K, b.c[0], b.c[1], b.c[2], b.c[3], b.c[4], nullptr,
                                               x1, x2, y1, y2, runaway);
                // The restart's history carries on in place of the block's.
                Y1 = _mm256_set1_pd(y1);
                Y2 = _mm256_set1_pd(y2);
                x[4 + (block + 1) * K - 1] = x1;
                x[4 + (block + 1) * K - 2] = x2;
                continue;
            }
            _mm256_storeu_ps(out + i, _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo)));
            Y1 = _mm256_permute4x64_pd(hi, 0xFF);
            Y2 = _mm256_permute4x64_pd(hi, 0xAA);
        }
        x1 = x[4 + blocks * K - 1];
        x2 = x[4 + blocks * K - 2];
        y1 = _mm256_cvtsd_f64(Y1);
        y2 = _mm256_cvtsd_f64(Y2);
    }
    detail::biquadRun<true, false>(in, out, i, n, b.c[0], b.c[1], b.c[2], b.c[3], b.c[4], nullptr, x1, x2, y1, y2,
                                   runaway);
    s[0] = x1;
    s[1] = x2;
    s[2] = y1;
    s[3] = y2;
}

// Rows of eight floats to their columns, in pairs: c[j] gets column j in
// its low half and column j + 4 in its high half (and back the same way).
LIDO_AVX2 inline void transposeHalves(__m256& a, __m256& b, __m256& c, __m256& d)
{
    const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpackhi_ps(a, b);
    const __m256 t2 = _mm256_unpacklo_ps(c, d), t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(t0, t2, 0x44);
    b = _mm256_shuffle_ps(t0, t2, 0xEE);
    c = _mm256_shuffle_ps(t1, t3, 0x44);
    d = _mm256_shuffle_ps(t1, t3, 0xEE);
}

// Two runs of 16 moving frames as four blocks of eight side by side
// (register lane b holds frame j of block b). Each block's outputs split
// into what its own inputs make from silence (u) and the weights of the two
// outputs before it (p, q): short recurrences that run for the four blocks
// at once and wait on nothing earlier. Only the two last outputs of each
// block chain from block to block (two multiply-adds for eight frames); the
// frames then follow from them. False where an output passed `runaway`:
// nothing is written then.
LIDO_AVX2 bool biquadMovingRuns(const float* in, float* out, const double* c, double& x1, double& x2, double& y1,
                                double& y2, float runaway)
{
    constexpr int kBlock = 8;
    // The five coefficients at frame 0 of each block: blocks 0 and 1 are
    // the first run (its frames 0 and 8), blocks 2 and 3 the second.
    __m256d k[5], step[5];
    const __m256d offset = _mm256_set_pd(8.0, 0.0, 8.0, 0.0);
#pragma GCC unroll 5
    for (int m = 0; m < 5; ++m) {
        step[m] = _mm256_blend_pd(_mm256_broadcast_sd(c + 5 + m), _mm256_broadcast_sd(c + 15 + m), 0xC);
        const __m256d first = _mm256_blend_pd(_mm256_broadcast_sd(c + m), _mm256_broadcast_sd(c + 10 + m), 0xC);
        k[m] = _mm256_fmadd_pd(step[m], offset, first);
    }
    __m256 r0 = _mm256_loadu_ps(in), r1 = _mm256_loadu_ps(in + 8), r2 = _mm256_loadu_ps(in + 16),
           r3 = _mm256_loadu_ps(in + 24);
    transposeHalves(r0, r1, r2, r3);
    // x[2 + j]: frame j of every block; x[0] and x[1] the two before each.
    __m256d x[kBlock + 2];
    const __m256 columns[4] = {r0, r1, r2, r3};
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        x[2 + j] = _mm256_cvtps_pd(_mm256_castps256_ps128(columns[j]));
        x[6 + j] = _mm256_cvtps_pd(_mm256_extractf128_ps(columns[j], 1));
    }
    x[1] = _mm256_blend_pd(_mm256_permute4x64_pd(x[9], 0x90), _mm256_set1_pd(x1), 0x1);
    x[0] = _mm256_blend_pd(_mm256_permute4x64_pd(x[8], 0x90), _mm256_set1_pd(x2), 0x1);
    __m256d u[kBlock], p[kBlock], q[kBlock];
#pragma GCC unroll 8
    for (int j = 0; j < kBlock; ++j) {
        if (j > 0)
#pragma GCC unroll 5
            for (int m = 0; m < 5; ++m) k[m] = _mm256_add_pd(k[m], step[m]);
        const __m256d v = _mm256_fmadd_pd(k[0], x[j + 2], _mm256_fmadd_pd(k[1], x[j + 1], _mm256_mul_pd(k[2], x[j])));
        const __m256d a1 = k[3], na2 = _mm256_sub_pd(_mm256_setzero_pd(), k[4]);
        if (j == 0) {
            u[0] = v;
            p[0] = _mm256_sub_pd(_mm256_setzero_pd(), a1);
            q[0] = na2;
        } else if (j == 1) {
            u[1] = _mm256_fnmadd_pd(a1, u[0], v);
            p[1] = _mm256_fnmadd_pd(a1, p[0], na2);
            q[1] = _mm256_mul_pd(_mm256_sub_pd(_mm256_setzero_pd(), a1), q[0]);
        } else {
            u[j] = _mm256_fnmadd_pd(a1, u[j - 1], _mm256_fmadd_pd(na2, u[j - 2], v));
            p[j] = _mm256_fnmadd_pd(a1, p[j - 1], _mm256_mul_pd(na2, p[j - 2]));
            q[j] = _mm256_fnmadd_pd(a1, q[j - 1], _mm256_mul_pd(na2, q[j - 2]));
        }
    }
    // The chain: the two outputs before each block.
    alignas(32) double last7[3][4], last6[3][4];
    double before1[4], before2[4];
    _mm256_store_pd(last7[0], u[7]);
    _mm256_store_pd(last7[1], p[7]);
    _mm256_store_pd(last7[2], q[7]);
    _mm256_store_pd(last6[0], u[6]);
    _mm256_store_pd(last6[1], p[6]);
    _mm256_store_pd(last6[2], q[6]);
    double last = y1, beforeLast = y2;
#pragma GCC unroll 4
    for (int b = 0; b < 4; ++b) {
        before1[b] = last;
        before2[b] = beforeLast;
        const double y7 = std::fma(last7[1][b], last, std::fma(last7[2][b], beforeLast, last7[0][b]));
        const double y6 = std::fma(last6[1][b], last, std::fma(last6[2][b], beforeLast, last6[0][b]));
        last = y7;
        beforeLast = y6;
    }
    // Built in registers: a load over the four scalar stores would wait for
    // them to reach the cache.
    const __m256d b1 = _mm256_set_pd(before1[3], before1[2], before1[1], before1[0]);
    const __m256d b2 = _mm256_set_pd(before2[3], before2[2], before2[1], before2[0]);
    const __m256d limit = _mm256_set1_pd(double(runaway));
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    __m256d tame = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    __m128 y[kBlock];
#pragma GCC unroll 8
    for (int j = 0; j < kBlock; ++j) {
        const __m256d yj = _mm256_fmadd_pd(p[j], b1, _mm256_fmadd_pd(q[j], b2, u[j]));
        tame = _mm256_and_pd(tame, _mm256_cmp_pd(_mm256_and_pd(yj, magnitude), limit, _CMP_LE_OQ));
        y[j] = _mm256_cvtpd_ps(yj);
    }
    if (_mm256_movemask_pd(tame) != 0xF) return false;
    __m256 w0 = _mm256_set_m128(y[4], y[0]), w1 = _mm256_set_m128(y[5], y[1]), w2 = _mm256_set_m128(y[6], y[2]),
           w3 = _mm256_set_m128(y[7], y[3]);
    transposeHalves(w0, w1, w2, w3);
    _mm256_storeu_ps(out, w0);
    _mm256_storeu_ps(out + 8, w1);
    _mm256_storeu_ps(out + 16, w2);
    _mm256_storeu_ps(out + 24, w3);
    x1 = in[31];
    x2 = in[30];
    y1 = last;
    y2 = beforeLast;
    return true;
}

LIDO_AVX2 void biquadVarying(const float* in, float* out, size_t n, const double* c, double* s, float runaway)
{
    constexpr size_t R = detail::kBiquadRampFrames;
    static_assert(R == 16, "two runs make four blocks of eight frames");
    double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    size_t begin = 0;
    for (; begin + 2 * R <= n; begin += 2 * R) {
        const double* run = c + 10 * (begin / R);
        if (biquadMovingRuns(in + begin, out + begin, run, x1, x2, y1, y2, runaway)) continue;
        // Runs that ran away: frame by frame from their start.
        for (size_t r = begin; r < begin + 2 * R; r += R) {
            const double* k = c + 10 * (r / R);
            detail::biquadRun<true, true>(in, out, r, r + R, k[0], k[1], k[2], k[3], k[4], k + 5, x1, x2, y1, y2,
                                          runaway);
        }
    }
    for (; begin < n; begin += R) {
        const double* k = c + 10 * (begin / R);
        detail::biquadRun<true, true>(in, out, begin, std::min(begin + R, n), k[0], k[1], k[2], k[3], k[4], k + 5,
                                      x1, x2, y1, y2, runaway);
    }
    s[0] = x1;
    s[1] = x2;
    s[2] = y1;
    s[3] = y2;
}

}  // namespace

namespace detail {
const VectorKernels kAvx2Kernels{SimdLevel::Avx2, scale, multiply, clamp, approach, detune, phaseIncrements, symmetricFir128, firstOutside,
                                 wavetable, oscillate, sinCos, exp, biquad, biquadVarying, spectralProducts, unpackPairs, repackPairs,
                                 unpackPairsEightRows, repackPairsEightRows};
}  // namespace detail

}  // namespace wa
