#include "webaudio/dsp/BiquadKernel.h"

#include "webaudio/dsp/BiquadLoop.h"
#include "webaudio/dsp/VectorKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <numbers>

namespace wa {

namespace {

constexpr BiquadCoefficients gainOnly(double g)
{
    return {g, 0.0, 0.0, 0.0, 0.0};
}

BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2)
{
    const double inv = 1.0 / a0;
    return {b0 * inv, b1 * inv, b2 * inv, a1 * inv, a2 * inv};
}

// 10^(dB / 20), by exp: half the cost of pow, and within an ulp of it.
double decibelsToFactor(double dB)
{
    constexpr double kLn10Over20 = 0.11512925464970229;
    return std::exp(dB * kLn10Over20);
}

// Lowpass and highpass read their Q in dB, shelves and peaking their gain:
// the design needs that level as a factor.
bool usesQLevel(BiquadType type)
{
    return type == BiquadType::Lowpass || type == BiquadType::Highpass;
}

bool usesGainLevel(BiquadType type)
{
    return type == BiquadType::Lowshelf || type == BiquadType::Highshelf || type == BiquadType::Peaking;
}

// The transcendental parts of a design: the cutoff's angle and the level
// read in dB (Q or gain) as a factor.
struct DesignTerms {
    double cosW0, sinW0, level;
};

// `cutoff` is the cutoff as a fraction of Nyquist, already within [0, 1].
[[gnu::always_inline]] inline BiquadCoefficients design(BiquadType type, double cutoff, double Q,
                                                        const DesignTerms& terms)
{
    const double cosW0 = terms.cosW0;
    const double sinW0 = terms.sinW0;
    const bool inside = cutoff > 0.0 && cutoff < 1.0;

    switch (type) {
    case BiquadType::Lowpass: {
        if (cutoff == 1.0)
            return gainOnly(1.0);
        if (cutoff == 0.0)
            return gainOnly(0.0);
        const double alpha = sinW0 / (2.0 * terms.level);
        const double beta = (1.0 - cosW0) / 2.0;
        return normalised(beta, 2.0 * beta, beta, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
    }
    case BiquadType::Highpass: {
        if (cutoff == 1.0)
            return gainOnly(0.0);
        if (cutoff == 0.0)
            return gainOnly(1.0);
        const double alpha = sinW0 / (2.0 * terms.level);
        const double beta = (1.0 + cosW0) / 2.0;
        return normalised(beta, -2.0 * beta, beta, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
    }
    case BiquadType::Bandpass: {
        if (!inside)
            return gainOnly(0.0);
        if (!(Q > 0.0))
            return gainOnly(1.0);
        const double alpha = sinW0 / (2.0 * Q);
        return normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
    }
    case BiquadType::Lowshelf:
    case BiquadType::Highshelf: {
        const double A = std::sqrt(terms.level);
        const bool low = type == BiquadType::Lowshelf;
        // The shelf below the cutoff is A^2 for a low shelf and 1 for a high one.
        if (cutoff == 1.0)
            return gainOnly(low ? A * A : 1.0);
        if (cutoff == 0.0)
            return gainOnly(low ? 1.0 : A * A);
        // With slope S = 1: alpha = sin(w0)/2 * sqrt((A + 1/A)(1/S - 1) + 2).
        const double alpha = 0.5 * sinW0 * std::sqrt(2.0);
        const double k2 = 2.0 * std::sqrt(A) * alpha;
        const double ap1 = A + 1.0;
        const double am1 = A - 1.0;
        if (low) {
            return normalised(A * (ap1 - am1 * cosW0 + k2), 2.0 * A * (am1 - ap1 * cosW0),
                              A * (ap1 - am1 * cosW0 - k2), ap1 + am1 * cosW0 + k2,
                              -2.0 * (am1 + ap1 * cosW0), ap1 + am1 * cosW0 - k2);
        }
        return normalised(A * (ap1 + am1 * cosW0 + k2), -2.0 * A * (am1 + ap1 * cosW0),
                          A * (ap1 + am1 * cosW0 - k2), ap1 - am1 * cosW0 + k2,
                          2.0 * (am1 - ap1 * cosW0), ap1 - am1 * cosW0 - k2);
    }
    case BiquadType::Peaking: {
        const double A = std::sqrt(terms.level);
        if (!inside)
            return gainOnly(1.0);
        if (!(Q > 0.0))
            return gainOnly(A * A);
        const double alpha = sinW0 / (2.0 * Q);
        return normalised(1.0 + alpha * A, -2.0 * cosW0, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosW0,
                          1.0 - alpha / A);
    }
    case BiquadType::Notch: {
        if (!inside)
            return gainOnly(1.0);
        if (!(Q > 0.0))
            return gainOnly(0.0);
        const double alpha = sinW0 / (2.0 * Q);
        return normalised(1.0, -2.0 * cosW0, 1.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
    }
    case BiquadType::Allpass: {
        if (!inside)
            return gainOnly(1.0);
        if (!(Q > 0.0))
            return gainOnly(-1.0);
        const double alpha = sinW0 / (2.0 * Q);
        return normalised(1.0 - alpha, -2.0 * cosW0, 1.0 + alpha, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
    }
    }
    return gainOnly(1.0);
}

BiquadCoefficients design(BiquadType type, double cutoff, double Q, double gainDb)
{
    const double w0 = std::numbers::pi * cutoff;
    const double level = usesQLevel(type) ? decibelsToFactor(Q) : usesGainLevel(type) ? decibelsToFactor(gainDb) : 1.0;
    return design(type, cutoff, Q, {std::cos(w0), std::sin(w0), level});
}

// v - v is 0 for every finite v and NaN otherwise: one test for all five.
bool finite(const BiquadCoefficients& c)
{
    return (c.b0 - c.b0) + (c.b1 - c.b1) + (c.b2 - c.b2) + (c.a1 - c.a1) + (c.a2 - c.a2) == 0.0;
}

// The designs of one type from their terms, the type's branch chosen once
// for all of them.
template <BiquadType Type>
void designEach(const double* cutoff, const BiquadParameters* p, const double* cosines, const double* sines,
                const double* levels, BiquadCoefficients* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const BiquadCoefficients c = design(Type, cutoff[i], p[i].Q, {cosines[i], sines[i], levels[i]});
        out[i] = finite(c) ? c : gainOnly(0.0);
    }
}

double flushedTiny(double v)
{
    return std::fabs(v) < FLT_MIN ? 0.0 : v;
}

float flushedTiny(float v)
{
    return std::fabs(v) < FLT_MIN ? 0.0f : v;
}

// Output level below which a block may hold subnormal samples worth scrubbing.
constexpr double kSettledLevel = 1e-30;

// 120 dB above full scale: no sane signal gets here, a runaway soon does.
constexpr float kRunawayLevel = 1e6f;

double heldCutoff(double sampleRate, double frequency, double detuneCents)
{
    double cutoff = frequency / (0.5 * sampleRate);
    if (detuneCents != 0.0)
        cutoff *= std::exp2(detuneCents / 1200.0);
    // Written so that NaN lands on 0.
    return cutoff > 0.0 ? (cutoff < 1.0 ? cutoff : 1.0) : 0.0;
}

}  // namespace

BiquadCoefficients biquadCoefficients(BiquadType type, double sampleRate, double frequency, double Q,
                                      double gainDb, double detuneCents)
{
    const BiquadCoefficients c = design(type, heldCutoff(sampleRate, frequency, detuneCents), Q, gainDb);
    return finite(c) ? c : gainOnly(0.0);
}

void biquadDesigns(BiquadType type, double sampleRate, const BiquadParameters* p, BiquadCoefficients* out,
                   size_t n)
{
    double cutoff[kMaxBiquadDesigns], angle[kMaxBiquadDesigns], sines[kMaxBiquadDesigns],
        cosines[kMaxBiquadDesigns], decibels[kMaxBiquadDesigns], levels[kMaxBiquadDesigns];
    n = std::min(n, kMaxBiquadDesigns);
    constexpr double kLn10Over20 = 0.11512925464970229;
    for (size_t i = 0; i < n; ++i) {
        cutoff[i] = heldCutoff(sampleRate, p[i].frequency, p[i].detuneCents);
        angle[i] = std::numbers::pi * cutoff[i];
        decibels[i] = (usesQLevel(type) ? p[i].Q : usesGainLevel(type) ? p[i].gainDb : 0.0) * kLn10Over20;
    }
    const VectorKernels& v = vectorKernels();
    v.sinCos(angle, sines, cosines, n);
    v.exp(decibels, levels, n);
    switch (type) {
#define LIDO_DESIGN_EACH(T)                                                                   \
    case BiquadType::T:                                                                       \
        designEach<BiquadType::T>(cutoff, p, cosines, sines, levels, out, n);                 \
        break;
        LIDO_DESIGN_EACH(Lowpass)
        LIDO_DESIGN_EACH(Highpass)
        LIDO_DESIGN_EACH(Bandpass)
        LIDO_DESIGN_EACH(Lowshelf)
        LIDO_DESIGN_EACH(Highshelf)
        LIDO_DESIGN_EACH(Peaking)
        LIDO_DESIGN_EACH(Notch)
        LIDO_DESIGN_EACH(Allpass)
#undef LIDO_DESIGN_EACH
    }
}

void biquadCoefficients(BiquadType type, double sampleRate, const float* frequency, const float* Q,
                        const float* gainDb, const float* detuneCents, BiquadCoefficients* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && frequency[i] == frequency[i - 1] && Q[i] == Q[i - 1] && gainDb[i] == gainDb[i - 1]
            && detuneCents[i] == detuneCents[i - 1]) {
            out[i] = out[i - 1];
            continue;
        }
        out[i] = biquadCoefficients(type, sampleRate, frequency[i], Q[i], gainDb[i], detuneCents[i]);
    }
}

void biquadFrequencyResponse(const BiquadCoefficients& c, double sampleRate, const float* frequencyHz,
                             float* magnitude, float* phase, size_t n)
{
    const double nyquist = 0.5 * sampleRate;
    for (size_t i = 0; i < n; ++i) {
        const double f = frequencyHz[i];
        if (!(f >= 0.0 && f <= nyquist)) {
            magnitude[i] = std::nanf("");
            phase[i] = std::nanf("");
            continue;
        }
        // H(z) at z^-1 = e^{-i w}.
        const std::complex<double> z1 = std::polar(1.0, -std::numbers::pi * f / nyquist);
        const std::complex<double> z2 = z1 * z1;
        const std::complex<double> h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
        magnitude[i] = float(std::abs(h));
        phase[i] = float(std::arg(h));
    }
}

// The feedback stays in double. The browser engines round each output to
// float before feeding it back, which puts a round trip through float on the
// loop's critical path: three times the latency of the one fused multiply-add
// left here, on the engine's most used filter. Against their renders the
// filters stay 95 to 135 dB apart (bit for bit with the round trip). The
// y[n-1] term comes last so that only one multiply and subtract wait on the
// previous output.
//
// Direct form 1 is stable for any fixed stable design, but coefficients that
// jump about every few frames can pump it up without bound. An output beyond
// kRunawayLevel (or NaN) is taken as that: the filter restarts from silence.
// The test sits beside the feedback path, so it costs no latency.
void BiquadKernel::prepare(const BiquadCoefficients& c, BiquadBlock& prepared)
{
    const double coefficients[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
    detail::prepareBiquadBlock(coefficients, prepared);
}

void BiquadKernel::process(const float* in, float* out, size_t n, const BiquadCoefficients& c)
{
    BiquadBlock prepared;
    prepare(c, prepared);
    process(in, out, n, prepared);
}

void BiquadKernel::process(const float* in, float* out, size_t n, const BiquadBlock& prepared)
{
    double state[4] = {x1_, x2_, y1_, y2_};
    vectorKernels().biquad(in, out, n, prepared, state, kRunawayLevel);
    x1_ = state[0];
    x2_ = state[1];
    y1_ = state[2];
    y2_ = state[3];
    settle(out, n);
}

void BiquadKernel::process(const float* in, float* out, size_t n, const BiquadRamp* ramps)
{
    static_assert(sizeof(BiquadRamp) == 10 * sizeof(double), "five coefficients and five steps, packed");
    static_assert(BiquadRamp::kFrames == detail::kBiquadRampFrames);
    double state[4] = {x1_, x2_, y1_, y2_};
    vectorKernels().biquadVarying(in, out, n, &ramps[0].first.b0, state, kRunawayLevel);
    x1_ = state[0];
    x2_ = state[1];
    y1_ = state[2];
    y2_ = state[3];
    settle(out, n);
}

void BiquadKernel::settle(float* out, size_t n)
{
    if (!std::isfinite(x1_) || !std::isfinite(x2_)) {  // the last input was not finite
        reset();
        return;
    }
    // A ring-out fading into silence crosses the subnormal range within one
    // block; checking the state once per block keeps the loops free of it.
    if (std::fabs(y1_) < kSettledLevel && std::fabs(y2_) < kSettledLevel) {
        for (size_t i = 0; i < n; ++i)
            out[i] = flushedTiny(out[i]);
    }
    x1_ = flushedTiny(x1_);
    x2_ = flushedTiny(x2_);
    y1_ = flushedTiny(y1_);
    y2_ = flushedTiny(y2_);
}

}  // namespace wa
