// The baseline set: plain loops the compiler turns into SSE2, and SSE2
// written out where it does not.
#include "webaudio/dsp/BiquadLoop.h"
#include "webaudio/dsp/DesignMath.h"
#include "webaudio/dsp/Exp2Series.h"
#include "webaudio/dsp/VectorKernels.h"
#include "webaudio/dsp/VectorKernelsPairing.h"

#include <emmintrin.h>

#include <cmath>

namespace wa {

namespace {

// Supplies the SSE2 entries of the VectorKernels table built at the end of the file: element-wise
// gain, clamping, an exponential approach, detuning and phase increments with Nyquist clamping, a
// 128-tap symmetric FIR, wavetable reads, per-frame sine, cosine and exp, biquads, complex
// spectral multiply-accumulate and the bin pairing of a packed real FFT. Every function works on
// caller-owned arrays and keeps no state of its own; state that carries over (filter state s,
// wavetable position) is passed in, updated or returned. oscillate chains detune4, clamping and
// wavetable over blocks of at most 128 frames. Most written-out loops take four lanes at a time
// and finish with a scalar tail.
void scale(const float* x, float k, float* y, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        y[i] = k * x[i];
}

void multiply(const float* x, const float* g, float* y, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        y[i] = g[i] * x[i];
}

// A NaN fails v[i] > lo, so it is replaced by lo.
void clamp(float* v, float lo, float hi, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const float a = v[i] > lo ? v[i] : lo;
        v[i] = a < hi ? a : hi;
    }
}

void approach(float* out, double target, double diff, double ratio, size_t n)
{
    constexpr size_t kLanes = detail::kApproachLanes;
    double d[kLanes];
    // d holds kLanes offsets from target, one per frame of a group, and each group advances them
    // all by step.
    const double step = detail::approachStart(diff, ratio, d);
    size_t k = 0;
    for (; k + kLanes <= n; k += kLanes)
        for (size_t j = 0; j < kLanes; ++j) {
            out[k + j] = float(target + d[j]);
            d[j] *= step;
        }
    // The tail uses the next group's offsets lane by lane without advancing them; j stays below
    // kLanes because fewer than kLanes frames remain.
    for (size_t j = 0; k < n; ++k, ++j)
        out[k] = float(target + d[j]);
}

// 2^n for n in [-126, 127] from its exponent's bits.
inline __m128 powerOfTwo(__m128i n)
{
    // Adds the bias 127 and shifts it into the exponent field with a zero mantissa, e.g. n = 3
    // gives exponent field 130, which is 8.0f.
    return _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
}

// detail::detuneFrame for four frames (written out: the compiler leaves the
// plain loop unvectorised).
inline __m128 detune4(__m128 hz, __m128 cents)
{
    const __m128 shift = _mm_set1_ps(detail::kRoundingShift);
    // Adding and then subtracting the rounding shift rounds x to a whole number of octaves; r is
    // what remains, and the polynomial in r supplies the fractional power of two.
    const __m128 x = _mm_mul_ps(cents, _mm_set1_ps(detail::kOctavesPerCent));
    const __m128 shifted = _mm_add_ps(x, shift);
    const __m128 r = _mm_sub_ps(x, _mm_sub_ps(shifted, shift));
    __m128 p = _mm_set1_ps(detail::kExp2Poly[detail::kExp2Degree]);
    for (int k = detail::kExp2Degree - 1; k >= 0; --k)
        p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(detail::kExp2Poly[k]));
    // The rounded whole number sits in the low bits of shifted, so removing the shift's own bit
    // pattern leaves it as an integer.
    const __m128i whole = _mm_sub_epi32(_mm_castps_si128(shifted), _mm_set1_epi32(int(detail::kRoundingShiftBits)));
    // Splitting the power into half and whole - half keeps each factor inside powerOfTwo's range
    // while their product reaches twice as far, e.g. whole = -200 gives -100 and -100, and whole =
    // 7 gives 3 and 4.
    const __m128i half = _mm_srai_epi32(whole, 1);
    const __m128 scaled = _mm_mul_ps(_mm_mul_ps(hz, p), powerOfTwo(half));
    return _mm_mul_ps(scaled, powerOfTwo(_mm_sub_epi32(whole, half)));
}

void detune(const float* f, float f0, const float* cents, float* out, size_t n)
{
    size_t i = 0;
    // With no per-frame frequency array, f0 is used for every frame.
    if (f) {
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(out + i, detune4(_mm_loadu_ps(f + i), _mm_loadu_ps(cents + i)));
        for (; i < n; ++i)
            out[i] = detail::detuneFrame(f[i], cents[i]);
    } else {
        const __m128 hz = _mm_set1_ps(f0);
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(out + i, detune4(hz, _mm_loadu_ps(cents + i)));
        for (; i < n; ++i)
            out[i] = detail::detuneFrame(f0, cents[i]);
    }
}

// Written out: the compiler leaves a loop with a min and max unvectorised.
FrequencySpan phaseIncrements(const float* hz, float nyquist, float rateScale, float* inc, size_t n)
{
    const __m128 hi = _mm_set1_ps(nyquist), lo = _mm_set1_ps(-nyquist), s = _mm_set1_ps(rateScale);
    // Starting at +infinity and -infinity means n = 0 returns the span {INFINITY, -INFINITY}.
    __m128 lowest = _mm_set1_ps(INFINITY), highest = _mm_set1_ps(-INFINITY);
    size_t i = 0;
    // min(x, nyquist) returns nyquist for a NaN x.
    for (; i + 4 <= n; i += 4) {
        const __m128 f = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(hz + i), hi), lo);
        _mm_storeu_ps(inc + i, _mm_mul_ps(f, s));
        lowest = _mm_min_ps(lowest, f);
        highest = _mm_max_ps(highest, f);
    }
    // movehl folds lanes 2 and 3 onto lanes 0 and 1, then shuffle 1 folds lane 1 onto lane 0,
    // leaving the minimum and maximum in lane 0.
    lowest = _mm_min_ps(lowest, _mm_movehl_ps(lowest, lowest));
    highest = _mm_max_ps(highest, _mm_movehl_ps(highest, highest));
    FrequencySpan span{_mm_cvtss_f32(_mm_min_ss(lowest, _mm_shuffle_ps(lowest, lowest, 1))),
                       _mm_cvtss_f32(_mm_max_ss(highest, _mm_shuffle_ps(highest, highest, 1)))};
    for (; i < n; ++i) {
        float f = hz[i] < nyquist ? hz[i] : nyquist;  // NaN lands on +nyquist
        f = f > -nyquist ? f : -nyquist;
        inc[i] = f * rateScale;
        span.lowest = f < span.lowest ? f : span.lowest;
        span.highest = f > span.highest ? f : span.highest;
    }
    return span;
}

// out[i] is the sum over j < 64 of taps[j] * (current[i - j] + current[i - 127 + j]); taps j and
// 127 - j share a coefficient, so each output costs 64 multiplies. Needs 127 readable samples
// before current.
void symmetricFir128(const float* taps, const float* current, float* __restrict out, size_t n)
{
    // Tap-major, so the inner loop runs over contiguous outputs (kept in L1).
    for (size_t i = 0; i < n; ++i)
        out[i] = 0.0f;
    for (size_t j = 0; j < 64; ++j) {
        const float tap = taps[j];
        const float* newer = current - j;
        const float* older = current - 127 + j;
        for (size_t i = 0; i < n; ++i)
            out[i] += tap * (newer[i] + older[i]);
    }
}

// The negated test counts NaN as outside; returns n when every sample lies in [lo, hi].
size_t firstOutside(const float* x, float lo, float hi, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!(x[i] >= lo && x[i] <= hi))
            return i;
    return n;
}

double wavetable(const WavetableRead& r, double start, const float* inc, float* out, size_t n)
{
    double pos = start;
    const bool single = r.lower == r.higher;
    for (size_t i = 0; i < n; ++i) {
        const double whole = std::floor(pos);
        const float fraction = float(pos - whole);
        // Going through int32_t makes a negative position wrap: whole = -1 becomes all ones, and
        // masking selects the last entry.
        const uint32_t i0 = uint32_t(int32_t(whole)) & r.mask;
        // Wraps the right neighbour too, e.g. with mask 2047, i0 = 2047 gives i1 = 0.
        const uint32_t i1 = (i0 + 1) & r.mask;
        const float h = r.higher[i0] + fraction * (r.higher[i1] - r.higher[i0]);
        float y = h;
        // When both tables are the same, the second interpolation and the blend are skipped.
        if (!single) {
            const float l = r.lower[i0] + fraction * (r.lower[i1] - r.lower[i0]);
            y = h + r.lowerWeight * (l - h);
        }
        // A per-frame gain array takes precedence over scale, and a scale of exactly 1 skips the
        // multiply.
        const float v = r.gain ? y * r.gain[i] : r.scale != 1.0f ? y * r.scale : y;
        out[i] = r.add ? out[i] + v : v;
        pos += double(inc[i]);
    }
    // Returns the position after n frames, unmasked.
    return pos;
}

void sinCos(const double* x, double* s, double* c, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        detail::sinCosFrame(x[i], s[i], c[i]);
}

void exp(const double* x, double* y, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        y[i] = detail::expFrame(x[i]);
}

double oscillate(const WavetableRead& r, double start, const float* f, float f0, const float* cents, float nyquist,
                 float rateScale, float* out, size_t n, FrequencySpan& span, float limit)
{
    // inc holds one block's phase increments, so frames go through in blocks of at most 128.
    alignas(16) float inc[128];
    const __m128 hi = _mm_set1_ps(nyquist), lo = _mm_set1_ps(-nyquist), s = _mm_set1_ps(rateScale);
    // lowest, highest and span accumulate over all blocks so far, so the limit check covers every
    // frequency reached up to the current block.
    __m128 lowest = _mm_set1_ps(INFINITY), highest = _mm_set1_ps(-INFINITY);
    span = {INFINITY, -INFINITY};
    for (size_t done = 0; done < n; done += 128) {
        const size_t len = std::min<size_t>(128, n - done);
        size_t i = 0;
        for (; i + 4 <= len; i += 4) {
            __m128 hz = f ? _mm_loadu_ps(f + done + i) : _mm_set1_ps(f0);
            if (cents)
                hz = detune4(hz, _mm_loadu_ps(cents + done + i));
            hz = _mm_max_ps(_mm_min_ps(hz, hi), lo);  // min(x, nyquist) returns nyquist for a NaN x
            _mm_store_ps(inc + i, _mm_mul_ps(hz, s));
            lowest = _mm_min_ps(lowest, hz);
            highest = _mm_max_ps(highest, hz);
        }
        for (; i < len; ++i) {
            float hz = f ? f[done + i] : f0;
            if (cents)
                hz = detail::detuneFrame(hz, cents[done + i]);
            hz = hz < nyquist ? hz : nyquist;  // NaN lands on +nyquist
            hz = hz > -nyquist ? hz : -nyquist;
            inc[i] = hz * rateScale;
            span.lowest = hz < span.lowest ? hz : span.lowest;
            span.highest = hz > span.highest ? hz : span.highest;
        }
        alignas(16) float l[4], h[4];
        _mm_store_ps(l, lowest);
        _mm_store_ps(h, highest);
        for (int k = 0; k < 4; ++k) {
            span.lowest = l[k] < span.lowest ? l[k] : span.lowest;
            span.highest = h[k] > span.highest ? h[k] : span.highest;
        }
        // Leaves this block and later ones unwritten and returns the position at the start of this
        // block; earlier blocks are already in out.
        if (span.highest > limit || span.lowest < -limit)
            return start;
        start = wavetable(r.from(done), start, inc, out + done, len);
    }
    return start;
}

// Adds, for every bin, the sum over count pairs of x[m] times h[m] as complex values, each array
// holding real parts with imaginary parts stride floats later; e.g. x = 1+2i, h = 3+4i adds -5 to
// re and 10 to im.
void spectralProducts(float* accRe, float* accIm, const float* const* x, const float* const* h, int count, int stride,
                      int begin, int end, bool accumulate)
{
    constexpr int kBins = 16;
    // Bins go sixteen at a time from begin, so the group holding end - 1 is read and written in
    // full.
    for (int first = begin; first < end; first += kBins) {
        float re[kBins], im[kBins];
        for (int k = 0; k < kBins; ++k) {
            // Without accumulate the previous contents of accRe and accIm are ignored and
            // overwritten.
            re[k] = accumulate ? accRe[first + k] : 0.0f;
            im[k] = accumulate ? accIm[first + k] : 0.0f;
        }
        for (int m = 0; m < count; ++m) {
            const float* __restrict xr = x[m] + first;
            const float* __restrict xi = xr + stride;
            const float* __restrict hr = h[m] + first;
            const float* __restrict hi = hr + stride;
            for (int k = 0; k < kBins; ++k) {
                re[k] += xr[k] * hr[k] - xi[k] * hi[k];
                im[k] += xr[k] * hi[k] + xi[k] * hr[k];
            }
        }
        for (int k = 0; k < kBins; ++k) {
            accRe[first + k] = re[k];
            accIm[first + k] = im[k];
        }
    }
}

void biquad(const float* in, float* out, size_t n, const BiquadBlock& b, double* s, float runaway)
{
    detail::biquadBlockLoop<false>(in, out, n, b, s, runaway);
}

void biquadVarying(const float* in, float* out, size_t n, const double* c, double* s, float runaway)
{
    detail::biquadVaryingLoop<false>(in, out, n, c, s, runaway);
}

void unpackPairs(const float* data, const float* cosines, const float* sines, float* re, float* im, int m, int begin,
                 int end)
{
    detail::unpackPairsLoop(data, cosines, sines, re, im, m, begin, end, detail::NaturalPosition{});
}

void repackPairs(const float* re, const float* im, const float* cosines, const float* sines, float* data, int m,
                 int begin, int end)
{
    detail::repackPairsLoop(re, im, cosines, sines, data, m, begin, end, detail::NaturalPosition{});
}

void unpackPairsEightRows(const float* data, const float* cosines, const float* sines, float* re, float* im, int m,
                          int begin, int end)
{
    // Eight rows of m / 8 points: with m = 64, k = 10 sits at row 2, column 1, position 17.
    detail::unpackPairsLoop(data, cosines, sines, re, im, m, begin, end, detail::EightRowPosition{m / 8});
}

void repackPairsEightRows(const float* re, const float* im, const float* cosines, const float* sines, float* data,
                          int m, int begin, int end)
{
    detail::repackPairsLoop(re, im, cosines, sines, data, m, begin, end, detail::EightRowPosition{m / 8});
}

}  // namespace

namespace detail {
// Positional aggregate initialisation: the function order has to follow the member order of
// VectorKernels.
const VectorKernels kSse2Kernels{SimdLevel::Sse2, scale, multiply, clamp, approach, detune, phaseIncrements, symmetricFir128, firstOutside,
                                 wavetable, oscillate, sinCos, exp, biquad, biquadVarying, spectralProducts, unpackPairs, repackPairs,
                                 unpackPairsEightRows, repackPairsEightRows};
}  // namespace detail

}  // namespace wa
