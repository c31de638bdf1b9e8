#pragma once

namespace wa::detail {

// The pairing of bins k and M-k that turns the M-point complex transform of
// 2M packed real samples into their spectrum, and back (see SteppedRealFft),
// one pair at a time. `position(k)` is where Z[k] sits in `data` (in complex
// values); w^k = cosines[k] + i sines[k], w = e^(-i pi / M). Always
// inlined, so that it is compiled for the instruction set of the caller.
//
// With A = Z[k], B = Z[M-k], the halves of the real transform are
// E = A + conj(B) and O = -i (A - conj(B)) (each doubled), and
// X[k] = E + w^k O, X[M-k] = conj(E - w^k O).
template <class Position>
[[gnu::always_inline]] inline void unpackPairsLoop(const float* data, const float* cosines, const float* sines,
                                                   float* re, float* im, int m, int begin, int end, Position position)
{
    for (int k = begin; k < end; ++k) {
        const int a = 2 * position(k);
        const int b = 2 * position((m - k) & (m - 1));
        const float ar = data[a], ai = data[a + 1];
        const float br = data[b], bi = data[b + 1];
        const float er = ar + br, ei = ai - bi;
        const float orr = ai + bi, oi = br - ar;
        const float tr = cosines[k] * orr - sines[k] * oi;
        const float ti = cosines[k] * oi + sines[k] * orr;
        re[k] = er + tr;
        im[k] = ei + ti;
        re[m - k] = er - tr;
        im[m - k] = ti - ei;
    }
}

// The reverse: Z[k] = E + i O with E = Y[k] + conj(Y[M-k]) and
// O = (Y[k] - conj(Y[M-k])) conj(w^k); Z[M-k] = conj(E) + i conj(O).
template <class Position>
[[gnu::always_inline]] inline void repackPairsLoop(const float* re, const float* im, const float* cosines,
                                                   const float* sines, float* data, int m, int begin, int end,
                                                   Position position)
{
    for (int k = begin; k < end; ++k) {
        const float y1r = re[k], y1i = im[k];
        const float y2r = re[m - k], y2i = im[m - k];
        const float er = y1r + y2r, ei = y1i - y2i;
        const float dr = y1r - y2r, di = y1i + y2i;
        const float orr = dr * cosines[k] + di * sines[k];
        const float oi = di * cosines[k] - dr * sines[k];
        const int a = 2 * position(k);
        data[a] = er - oi;
        data[a + 1] = ei + orr;
        if (k > 0) {
            const int b = 2 * position(m - k);
            data[b] = er + oi;
            data[b + 1] = orr - ei;
        }
    }
}

// Z[k] of eight rows of M / 8 points in transposed order: row k % 8,
// column k / 8.
struct EightRowPosition {
    int rowPoints;
    int operator()(int k) const { return (k & 7) * rowPoints + (k >> 3); }
};

struct NaturalPosition {
    int operator()(int k) const { return k; }
};

}  // namespace wa::detail
