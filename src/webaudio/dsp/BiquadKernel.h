#pragma once

#include <cstddef>

#include "webaudio/dsp/VectorKernels.h"

namespace wa {

enum class BiquadType { Lowpass, Highpass, Bandpass, Lowshelf, Highshelf, Peaking, Notch, Allpass };

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct BiquadCoefficients {
    double b0, b1, b2, a1, a2;  // normalised by a0
};

// A filter moving through kBiquadRampFrames frames: frame k of the run has
// first + step * k.
struct BiquadRamp {
    static constexpr size_t kFrames = 16;
    BiquadCoefficients first;
    BiquadCoefficients step;
};

// Audio EQ Cookbook designs as BiquadFilterNode defines them. The cutoff is
// frequency * 2^(detune/1200), held within [0, Nyquist]; lowpass and highpass
// read Q in dB, the others as a plain factor; shelves have slope 1. At a
// cutoff of 0 or Nyquist, and at Q <= 0 where Q is a factor, the result is
// the limit of the design there (a constant gain: 0, 1, -1 or the shelf or
// peak gain). Non-finite designs (from non-finite parameters) are silent.
BiquadCoefficients biquadCoefficients(BiquadType type, double sampleRate, double frequency, double Q,
                                      double gainDb, double detuneCents);

// Per-frame designs for a-rate parameters: out[i] from frequency[i], Q[i],
// gainDb[i], detuneCents[i]. Never allocates; a frame whose parameters equal
// the previous frame's reuses its design.
void biquadCoefficients(BiquadType type, double sampleRate, const float* frequency, const float* Q,
                        const float* gainDb, const float* detuneCents, BiquadCoefficients* out,
                        size_t n);

// One set of a filter's parameters.
struct BiquadParameters {
    double frequency, Q, gainDb, detuneCents;
};
constexpr size_t kMaxBiquadDesigns = 16;

// The designs of up to kMaxBiquadDesigns sets at once (as biquadCoefficients
// designs each), their sines, cosines and levels computed together by the
// vector kernels.
void biquadDesigns(BiquadType type, double sampleRate, const BiquadParameters* parameters, BiquadCoefficients* out,
                   size_t n);

// getFrequencyResponse: magnitude and phase (radians) at each frequency;
// frequencies outside [0, Nyquist] give NaN for both.
void biquadFrequencyResponse(const BiquadCoefficients& c, double sampleRate, const float* frequencyHz,
                             float* magnitude, float* phase, size_t n);

// One channel of a biquad in direct form 1, computed in double, the outputs
// rounded to float as they are written.
// A ring-out ends at exactly zero without passing through subnormal output
// samples or state, and non-finite state (after a non-finite input) is
// cleared, so the filter recovers instead of ringing NaN forever.
class BiquadKernel {
public:
    void reset() { x1_ = x2_ = y1_ = y2_ = 0.0; }
    // Nothing left to ring out: with silent input the output is exactly 0.
    bool atRest() const { return x1_ == 0.0 && x2_ == 0.0 && y1_ == 0.0 && y2_ == 0.0; }

    // `in` and `out` may be the same buffer.
    void process(const float* in, float* out, size_t n, const BiquadCoefficients& c);
    // The same with the coefficients prepared by prepare() (once for as long
    // as they hold, and for every channel).
    void process(const float* in, float* out, size_t n, const BiquadBlock& prepared);
    static void prepare(const BiquadCoefficients& c, BiquadBlock& prepared);
    // One ramp for every BiquadRamp::kFrames frames.
    void process(const float* in, float* out, size_t n, const BiquadRamp* ramps);

private:
    // End of a call: clears non-finite state, flushes subnormal state and output.
    void settle(float* out, size_t n);

    double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

}  // namespace wa
