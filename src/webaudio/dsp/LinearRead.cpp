/*
 * Linear interpolation between neighbouring samples at precomputed integer positions and
 * fractions, four frames per SSE step with each pair fetched by one 8-byte load, then scalar
 * frames for the count % 4 left.
 */
#include "webaudio/dsp/LinearRead.h"

#include <emmintrin.h>

namespace wa {

namespace {

// The two neighbouring samples at p into the low or high half of a vector.
inline __m128 pairLow(__m128 v, const float* p) { return _mm_loadl_pi(v, reinterpret_cast<const __m64*>(p)); }
inline __m128 pairHigh(__m128 v, const float* p) { return _mm_loadh_pi(v, reinterpret_cast<const __m64*>(p)); }

}  // namespace

void readLinear(const float* data, const int32_t* base, const float* frac, float* dst, int count)
{
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 ab = pairHigh(pairLow(_mm_setzero_ps(), data + base[k]), data + base[k + 1]);
        const __m128 cd = pairHigh(pairLow(_mm_setzero_ps(), data + base[k + 2]), data + base[k + 3]);
        // ab is {a0, a1, b0, b1} and cd is {c0, c1, d0, d1}; the two shuffles gather the first
        // samples into s0 and the second ones into s1.
        const __m128 s0 = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 s1 = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 f = _mm_loadu_ps(frac + k);
        _mm_storeu_ps(dst + k, _mm_add_ps(s0, _mm_mul_ps(f, _mm_sub_ps(s1, s0))));
    }
    for (; k < count; ++k) {
        const float s0 = data[base[k]], s1 = data[base[k] + 1];
        dst[k] = s0 + frac[k] * (s1 - s0);
    }
}

}  // namespace wa
