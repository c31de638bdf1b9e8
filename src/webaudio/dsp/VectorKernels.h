#pragma once

#include <cstddef>
#include <cstdint>

namespace wa {

// Inner loops that run on every quantum, in one build that runs on any
// x86-64: an SSE2 set (the baseline, written as plain loops) and an AVX2/FMA
// set, picked once at start from what the processor has. Each AVX2 kernel
// has its plain twin in the SSE2 set; both compute the same values, up to
// the rounding of a fused multiply-add.
enum class SimdLevel { Sse2, Avx2 };

// One read of a band-limited wavetable pair (see OscillatorKernel). Each
// table holds mask + 2 entries (the last repeats the first), and two floats
// before it and two past its end must be readable: the AVX2 set loads four
// floats around an entry and keeps the two it needs (PeriodicWave's tables
// have that room).
struct WavetableRead {
    const float* higher;   // table with more partials
    const float* lower;    // table with fewer partials; == higher when one table is enough
    float lowerWeight;     // output = h + lowerWeight * (l - h)
    uint32_t mask;         // table size - 1 (a power of two)
    // When set, frame i of the read comes out multiplied by gain[i]: a gain
    // applied in the read's own pass (the same product as multiplying after).
    const float* gain = nullptr;
    // Without a per-frame gain, every frame comes out multiplied by this.
    float scale = 1.0f;
    // The frames are added to what `out` holds (out[i] += frame, the frame
    // rounded before the sum) instead of written: a source mixing itself
    // straight into its listener's input.
    bool add = false;

    WavetableRead from(size_t frame) const {
        WavetableRead r = *this;
        if (gain) r.gain = gain + frame;
        return r;
    }
};

// A biquad with fixed coefficients, prepared to run a block of kFrames
// frames at a time: every output of a block is a weighted sum of the block's
// inputs and of the history at its start, so no output waits on the one
// before it, only each block on the last two outputs of the one before.
// Made by prepareBiquadBlock() (BiquadLoop.h) whenever the coefficients change.
struct BiquadBlock {
    static constexpr size_t kFrames = 8;
    // {b0, b1, b2, a1, a2}: y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
    double c[5];
    // fromInput[i][j] for i < kFrames / 2: the weight of the block's input i
    // on its output j (the impulse response at j - i, 0 where i > j). Input
    // i + kFrames / 2 weighs on output j + kFrames / 2 as input i on output
    // j, so half the rows hold every weight.
    alignas(32) double fromInput[kFrames / 2][kFrames];
    // fromHistory[h][j]: the weight on output j of x[-1], x[-2], y[-1], y[-2].
    alignas(32) double fromHistory[4][kFrames];
};

// The lowest and highest of a run of frequencies.
struct FrequencySpan {
    float lowest;
    float highest;
};

struct VectorKernels {
    SimdLevel level;
    // y[i] = k * x[i]
    void (*scale)(const float* x, float k, float* y, size_t n);
    // y[i] = g[i] * x[i]
    void (*multiply)(const float* x, const float* g, float* y, size_t n);
    // v[i] held within [lo, hi]; a NaN becomes lo.
    void (*clamp)(float* v, float lo, float hi, size_t n);
    // out[k] = float(target + diff * ratio^k), the powers carried as
    // detail::kApproachLanes interleaved geometric sequences started by
    // detail::approachStart (the same values in every set).
    void (*approach)(float* out, double target, double diff, double ratio, size_t n);
    // out[i] = (f ? f[i] : f0) * 2^(cents[i] / 1200) for |cents| <= 153600, in
    // single precision as the browser engines compute it: float octaves,
    // then 2^octaves within about an ulp, then a float multiply (see
    // detail::detuneFrame, the same in every set up to FMA rounding).
    void (*detune)(const float* f, float f0, const float* cents, float* out, size_t n);
    // inc[i] = float(clamp(hz[i], -nyquist, nyquist) * rateScale); NaN reads as
    // +nyquist. Returns the lowest and highest of the held frequencies
    // ({+inf, -inf} for n = 0).
    FrequencySpan (*phaseIncrements)(const float* hz, float nyquist, float rateScale, float* inc, size_t n);
    // out[i] = sum over j < 64 of taps[j] * (x[i - j] + x[i - 127 + j]): a
    // symmetric 128-tap filter, x[0] at `current` with 127 samples before it.
    void (*symmetricFir128)(const float* taps, const float* current, float* out, size_t n);
    // Index of the first x[i] outside [lo, hi] (a NaN is outside), or n.
    size_t (*firstOutside)(const float* x, float lo, float hi, size_t n);
    // Reads frames at positions start, start + inc[0], start + inc[0] + inc[1],
    // ... (table entries, interpolated linearly). Returns the position after
    // the last frame, unwrapped. |start| < 2^20 and |inc| <= table size / 2.
    double (*wavetable)(const WavetableRead& r, double start, const float* inc, float* out, size_t n);
    // An oscillator's frames in one pass, for one table (pair) throughout:
    // the frequency (f ? f[i] : f0), detuned by cents[i] unless cents is
    // null, held and scaled as phaseIncrements() does, read as wavetable()
    // reads: the same values as detune(), phaseIncrements() and wavetable()
    // one after another, without the arrays between them. `span` receives
    // the lowest and highest held frequency, as phaseIncrements() returns.
    // The frames go 128 at a time; where the frequencies of such a run reach
    // beyond +-limit, the call returns before reading it (its frames and
    // those after it left as they were), `span` covering it.
    double (*oscillate)(const WavetableRead& r, double start, const float* f, float f0, const float* cents,
                        float nyquist, float rateScale, float* out, size_t n, FrequencySpan& span, float limit);
    // s[i] = sin x[i] and c[i] = cos x[i] for 0 <= x[i] <= pi, and y[i] =
    // e^x[i] for any x[i], for the filter designs (see DesignMath.h: within
    // about an ulp of the C library).
    void (*sinCos)(const double* x, double* s, double* c, size_t n);
    void (*exp)(const double* x, double* y, size_t n);
    // One channel of a biquad with fixed coefficients over state s = {x1, x2,
    // y1, y2}: in double, the outputs rounded to float as they are written and
    // fed back unrounded; the frames go a block at a time (see BiquadBlock),
    // the same values as the frame by frame recurrence up to the rounding of
    // double. An output beyond `runaway` (or NaN) restarts the filter from
    // silence as the recurrence would, frame by frame through that block.
    // `in` and `out` may be the same buffer.
    void (*biquad)(const float* in, float* out, size_t n, const BiquadBlock& b, double* s, float runaway);
    // The same with coefficients moving in straight lines: c holds, for each
    // run of 16 frames, the five at its first frame and then five steps per
    // frame (frame k of the run: first + step * k). The AVX2 set runs two
    // runs at a time as blocks (the same values as the plain recurrence up
    // to the rounding of double), the plain set frame by frame.
    void (*biquadVarying)(const float* in, float* out, size_t n, const double* c, double* s, float runaway);
    // Bins [begin, end) (multiples of 16) of the sum over m < count of
    // x[m] * h[m], complex products of split spectra (imaginary parts
    // `stride` floats after the real ones); added to acc when `accumulate`,
    // else written over it. The sum runs over m for a few bins at a time, so
    // the accumulator is read and written once.
    void (*spectralProducts)(float* accRe, float* accIm, const float* const* x, const float* const* h, int count,
                             int stride, int begin, int end, bool accumulate);
    // Pairs [begin, end) of bins k and M-k turning the packed transform of
    // 2M real samples into their spectrum X[0..M] in split form (unpack), and
    // back (repack); see SteppedRealFft. `data` holds M interleaved complex
    // values in natural order, or (EightRows) as eight rows of M / 8 points
    // with Z[k] at row k % 8, column k / 8. w^k = cosines[k] + i sines[k].
    void (*unpackPairs)(const float* data, const float* cosines, const float* sines, float* re, float* im, int m,
                        int begin, int end);
    void (*repackPairs)(const float* re, const float* im, const float* cosines, const float* sines, float* data,
                        int m, int begin, int end);
    void (*unpackPairsEightRows)(const float* data, const float* cosines, const float* sines, float* re, float* im,
                                 int m, int begin, int end);
    void (*repackPairsEightRows)(const float* re, const float* im, const float* cosines, const float* sines,
                                 float* data, int m, int begin, int end);
};

// The set in use: AVX2/FMA when the processor has both, unless the
// environment variable LIDOPHONE_SIMD=sse2 asks for the baseline.
const VectorKernels& vectorKernels();
// The set for a level (AVX2 only if the processor supports it, else SSE2).
const VectorKernels& vectorKernels(SimdLevel level);
bool processorHasAvx2();
// Switches every engine kernel to `level` (tests; not while rendering).
void forceSimdLevel(SimdLevel level);

namespace detail {
// approach() runs this many geometric sequences side by side, so that no
// multiply waits on the one before it.
constexpr size_t kApproachLanes = 16;
// diff * ratio^j for j < kApproachLanes, and the step ratio^kApproachLanes
// (in few dependent multiplies).
inline double approachStart(double diff, double ratio, double* terms)
{
    const double r2 = ratio * ratio, r4 = r2 * r2, r8 = r4 * r4;
    terms[0] = diff;
    terms[1] = diff * ratio;
    terms[2] = diff * r2;
    terms[3] = terms[1] * r2;
    for (size_t j = 0; j < 4; ++j)
        terms[4 + j] = terms[j] * r4;
    for (size_t j = 0; j < 8; ++j)
        terms[8 + j] = terms[j] * r8;
    return r8 * r8;
}

extern const VectorKernels kSse2Kernels;
extern const VectorKernels kAvx2Kernels;
}  // namespace detail

}  // namespace wa
