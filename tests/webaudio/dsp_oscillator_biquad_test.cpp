/*
 * Checks the oscillator and biquad kernels against values worked out from theory, not against
 * stored output. Oscillator signals come from renderOscillator, which runs an OscillatorKernel
 * over a built-in PeriodicWave in fixed-size blocks. They are measured either by amplitudeAt, a
 * single-bin Goertzel magnitude, or by counting zero crossings. Filter tests build coefficients
 * with biquadCoefficients and run them through a BiquadKernel, either directly or in 128-frame
 * blocks via measuredGainDb. The results are compared with gains from the bilinear-mapped analog
 * prototypes or with exact constant multipliers. Each test builds its own kernels.
 */
#include "webaudio/dsp/BiquadKernel.h"
#include "webaudio/dsp/OscillatorKernel.h"
#include "webaudio/dsp/PeriodicWave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace wa {
namespace {

constexpr double kPi = std::numbers::pi;

// Renders `frames` of an oscillator in blocks of `block` frames (odd sizes
// exercise the hand-over of phase between calls).
std::vector<float> renderOscillator(OscillatorShape shape, double sampleRate, float frequency, size_t frames,
                                    bool perFrame, size_t block = 100)
{
    // `wave` owns the table and stays in scope until rendering ends, because the kernel is handed
    // only wave.get().
    auto wave = PeriodicWave::basic(shape, sampleRate);
    OscillatorKernel kernel;
    kernel.setWave(wave.get());
    std::vector<float> out(frames);
    // One frequency per frame for the per-frame path, sized to a full block; a shorter final block
    // reads only its first n entries.
    std::vector<float> frequencies(block, frequency);
    for (size_t i = 0; i < frames; i += block) {
        // The last block takes the remainder: 4851 frames in blocks of 100 give 48 full blocks and
        // one of 51.
        const size_t n = std::min(block, frames - i);
        if (perFrame)
            kernel.process(frequencies.data(), out.data() + i, n);
        else
            kernel.processConstant(frequency, out.data() + i, n);
    }
    return out;
}

// Amplitude of the component at `hz` (rectangular window: callers pick
// lengths that put every component of interest on a bin).
double amplitudeAt(const std::vector<float>& x, double sampleRate, double hz)
{
    // Goertzel setup: w is radians per sample, so 4000 Hz at 44100 Hz gives about 0.570.
    const double w = 2.0 * kPi * hz / sampleRate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x) {
        // Resonator recurrence s[n] = x[n] + 2cos(w)s[n-1] - s[n-2]; s1 and s2 keep its last two
        // outputs.
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The final state gives the real and imaginary parts of the DFT bin, up to a phase factor that
    // leaves the magnitude unchanged.
    const double re = s1 - s2 * std::cos(w);
    const double im = s2 * std::sin(w);
    // Scaling by 2/N turns the bin magnitude into peak amplitude, so a unit sine on an exact bin
    // reads 1.0.
    return 2.0 * std::hypot(re, im) / double(x.size());
}

// The ratio must be positive; a ratio of 0 gives -infinity.
double dB(double ratio) { return 20.0 * std::log10(ratio); }

TEST(OscillatorKernel, SawtoothAt4kHzHasNoAliasedPartials)
{
    // At 44.1 kHz every harmonic of 4 kHz, and every place a partial above
    // Nyquist would fold to, is a multiple of 100 Hz: 4410 frames put them
    // all on exact bins.
    const double rate = 44100.0;
    std::vector<float> x = renderOscillator(OscillatorShape::Sawtooth, rate, 4000.0f, 4410 + 441, false);
    // Drops the first 441 frames, leaving 4410. Bins are then 44100/4410 = 10 Hz apart, so 4000 Hz
    // and every multiple of 100 Hz sit exactly on a bin.
    x.erase(x.begin(), x.begin() + 441);

    const double fundamental = amplitudeAt(x, rate, 4000.0);
    // A sawtooth of peak 1 has harmonic n at amplitude 2/(πn), about 0.637 for the fundamental.
    EXPECT_NEAR(fundamental, 2.0 / kPi / 1.0, 0.15);  // sawtooth scaled to peak 1
    // Harmonics 2 to 4 (8, 12 and 16 kHz) lie below Nyquist and must keep the 1/n ratio: -6.02,
    // -9.54 and -12.04 dB.
    for (int n = 2; n <= 4; ++n)
        EXPECT_NEAR(dB(amplitudeAt(x, rate, 4000.0 * n) / fundamental), dB(1.0 / n), 0.05) << "harmonic " << n;

    double worst = 0.0;
    double worstHz = 0.0;
    // Scans every 100 Hz bin from 100 Hz up to 22000 Hz.
    for (int bin = 1; bin * 100 < 22050; ++bin) {
        const double hz = bin * 100.0;
        // Multiples of 4000 Hz fall on bins 40, 80, 120, 160 and 200 and are skipped.
        if (bin % 40 == 0)
            continue;  // a harmonic
        const double a = amplitudeAt(x, rate, hz);
        if (a > worst) {
            worst = a;
            worstHz = hz;
        }
    }
    // The strongest non-harmonic bin must sit more than 80 dB below the fundamental, under 1e-4 of
    // it.
    EXPECT_LT(dB(worst / fundamental), -80.0) << "strongest alias at " << worstHz << " Hz";
}

TEST(OscillatorKernel, PitchMatchesFrequency)
{
    struct Case {
        double rate;
        float hz;
        bool perFrame;
    };
    const Case cases[] = {
        {48000, 440.0f, false}, {48000, 27.5f, false},   {48000, 1234.5f, true}, {48000, 7902.1f, false},
        {22050, 440.0f, false}, {96000, 3000.0f, true}, {44100, 10000.0f, false},
    };
    for (const Case& c : cases) {
        // One second of audio gives hundreds of periods, so the period estimate is fine enough for
        // the tolerance.
        const size_t frames = size_t(c.rate);  // one second
        const std::vector<float> x = renderOscillator(OscillatorShape::Sine, c.rate, c.hz, frames, c.perFrame);
        // Rising zero crossings, placed between frames by linear interpolation.
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (size_t i = 1; i < frames; ++i) {
            if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
                // Crossing offset from frame i-1 is x[i-1]/(x[i-1]-x[i]); for -0.2 then 0.6 that
                // is -0.2/-0.8 = 0.25 frame.
                const double t = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
                // A negative value marks "unset", since any real crossing time is at least 0.
                if (first < 0.0)
                    first = t;
                last = t;
                ++crossings;
            }
        }
        // At least three crossings give two periods and keep last - first above zero for the
        // division.
        ASSERT_GT(crossings, 2);
        // crossings-1 periods span last-first frames. At 440 Hz and 48 kHz:
        // 439·48000/(439·48000/440) = 440. The tolerance is 2e-5 relative, about 0.009 Hz.
        const double measured = (crossings - 1) * c.rate / (last - first);
        EXPECT_NEAR(measured, c.hz, 2e-5 * c.hz) << c.hz << " Hz at " << c.rate << (c.perFrame ? " per frame" : "");
        const float peak = *std::max_element(x.begin(), x.end());
        // A peak within 1e-3 of 1 shows the built-in sine plays at full scale.
        EXPECT_NEAR(peak, 1.0f, 1e-3f);
    }
}

TEST(OscillatorKernel, NegativeFrequencyRunsBackwardsAndBeyondNyquistIsSilent)
{
    const size_t frames = 2000;
    for (bool perFrame : {false, true}) {
        const std::vector<float> up = renderOscillator(OscillatorShape::Sine, 48000, 440.0f, frames, perFrame);
        const std::vector<float> down = renderOscillator(OscillatorShape::Sine, 48000, -440.0f, frames, perFrame);
        // A negative frequency must run the phase backwards, giving sin(-x) = -sin(x) frame for
        // frame in both code paths.
        for (size_t i = 0; i < frames; ++i)
            ASSERT_NEAR(down[i], -up[i], 1e-5f) << "frame " << i;

        // 24000 Hz is exactly Nyquist at 48 kHz; 30000 and -50000 lie beyond it on either side,
        // and NaN has no pitch.
        for (float hz : {24000.0f, 30000.0f, -50000.0f, std::nanf("")}) {
            const std::vector<float> x = renderOscillator(OscillatorShape::Square, 48000, hz, frames, perFrame);
            // Compares by magnitude so that a large negative sample also counts as loud.
            const float loudest = std::fabs(*std::max_element(x.begin(), x.end(), [](float a, float b) {
                return std::fabs(a) < std::fabs(b);
            }));
            EXPECT_LT(loudest, 1e-5f) << hz << " Hz";
        }
    }
}

TEST(PeriodicWave, CustomWaveNormalisation)
{
    // 0.5 sin(t): normalised it plays at full scale, otherwise at its own level.
    const float real[] = {0.0f, 0.0f};
    const float imag[] = {0.0f, 0.5f};
    for (bool disable : {false, true}) {
        PeriodicWave wave(48000, real, imag, 2, disable);
        OscillatorKernel kernel;
        kernel.setWave(&wave);
        std::vector<float> x(4800);
        // 4800 frames at 48 kHz are ten periods of 100 Hz.
        kernel.processConstant(100.0f, x.data(), x.size());
        const float peak = *std::max_element(x.begin(), x.end());
        EXPECT_NEAR(peak, disable ? 0.5f : 1.0f, 1e-4f);
        // At frame 120, 100 Hz has advanced 100·120/48000 = 0.25 cycle (π/2), the sine's crest.
        // This checks both level and a starting phase of zero.
        EXPECT_NEAR(x[120], (disable ? 0.5f : 1.0f) * std::sin(2.0 * kPi * 100.0 * 120 / 48000), 1e-4);
    }
}

// Steady-state gain of a filter for a sine at `toneHz`, in dB.
double measuredGainDb(const BiquadCoefficients& c, double rate, double toneHz)
{
    // One second of a pure sine; only the second half is measured, after the start-up transient
    // has died away.
    const size_t frames = size_t(rate);
    std::vector<float> in(frames), out(frames);
    for (size_t i = 0; i < frames; ++i)
        in[i] = float(std::sin(2.0 * kPi * toneHz * double(i) / rate));
    BiquadKernel kernel;
    // Filter state carries across the 128-frame calls.
    for (size_t i = 0; i < frames; i += 128)
        kernel.process(in.data() + i, out.data() + i, std::min<size_t>(128, frames - i), c);
    double inPower = 0.0, outPower = 0.0;
    for (size_t i = frames / 2; i < frames; ++i) {
        inPower += double(in[i]) * in[i];
        outPower += double(out[i]) * out[i];
    }
    // For a steady sine, the power ratio in dB (10·log10) equals the amplitude gain in dB.
    return 10.0 * std::log10(outPower / inPower);
}

TEST(BiquadKernel, LowpassAndHighpassFollowTheirResponse)
{
    // Expected gains from the analog prototypes 1/(s^2 + s/Q + 1) and
    // s^2/(s^2 + s/Q + 1) under the bilinear map with the cutoff prewarped.
    struct Case {
        BiquadType type;
        double cutoff, qDb, detune, tone;
    };
    const double rate = 48000.0;
    const Case cases[] = {
        {BiquadType::Lowpass, 1000, 0, 0, 4000},    {BiquadType::Lowpass, 1000, 12, 0, 1000},
        {BiquadType::Lowpass, 500, 3, 1200, 8000},  {BiquadType::Highpass, 2000, 0, 0, 250},
        {BiquadType::Highpass, 2000, -3, 0, 2000},  {BiquadType::Highpass, 300, 6, 0, 9000},
    };
    for (const Case& c : cases) {
        // Detune is in cents: 1200 cents doubles the cutoff, so 500 Hz becomes 1000 Hz.
        const double cutoff = c.cutoff * std::exp2(c.detune / 1200.0);
        // Prewarped frequency: the ratio of the tan(π·f/rate) values, so omega = 1 exactly at the
        // cutoff.
        const double omega = std::tan(kPi * c.tone / rate) / std::tan(kPi * cutoff / rate);
        // Q is given in dB: 12 dB gives q ≈ 3.98 and 0 dB gives 1.
        const double q = std::pow(10.0, c.qDb / 20.0);
        // Magnitude of the prototype's denominator at s = jω, that is |1 - ω² + jω/q|.
        const double denominator = std::hypot(1.0 - omega * omega, omega / q);
        // At the cutoff (ω = 1) a lowpass gains 1/(1/q) = q, so a 12 dB Q gives +12 dB.
        const double expected = dB((c.type == BiquadType::Lowpass ? 1.0 : omega * omega) / denominator);

        // The undetuned cutoff goes in with c.detune, so the expected value holds only if
        // biquadCoefficients applies the detune itself.
        const BiquadCoefficients coeffs = biquadCoefficients(c.type, rate, c.cutoff, c.qDb, 0.0, c.detune);
        EXPECT_NEAR(measuredGainDb(coeffs, rate, c.tone), expected, 0.05)
            << (c.type == BiquadType::Lowpass ? "lowpass " : "highpass ") << c.cutoff << " Hz, tone " << c.tone;

        const float tone = float(c.tone);
        float magnitude = 0.0f, phase = 0.0f;
        // One-frequency query of the analytic response. It must match the prototype to 0.001 dB,
        // tighter than the measured gain.
        biquadFrequencyResponse(coeffs, rate, &tone, &magnitude, &phase, 1);
        EXPECT_NEAR(dB(magnitude), expected, 1e-3);
    }
}

TEST(BiquadKernel, DegenerateSettingsBecomeConstantGains)
{
    struct Case {
        BiquadType type;
        double frequency, Q, gainDb;
        double expectedGain;
    };
    const double rate = 48000.0;
    const double boost = std::pow(10.0, 6.0 / 20.0);  // A^2 for a gain of 6 dB
    // Every setting sits at an edge (zero or Nyquist frequency, Q of zero or below) where the
    // filter reduces to a plain multiplier.
    const Case cases[] = {
        {BiquadType::Lowpass, 0, 1, 0, 0.0},       {BiquadType::Lowpass, 24000, 1, 0, 1.0},
        {BiquadType::Highpass, 0, 1, 0, 1.0},      {BiquadType::Highpass, 30000, 1, 0, 0.0},
        {BiquadType::Bandpass, 1000, 0, 0, 1.0},   {BiquadType::Bandpass, 0, 1, 0, 0.0},
        {BiquadType::Notch, 1000, 0, 0, 0.0},      {BiquadType::Notch, 24000, 1, 0, 1.0},
        {BiquadType::Allpass, 1000, -1, 0, -1.0},  {BiquadType::Allpass, 0, 1, 0, 1.0},
        {BiquadType::Peaking, 1000, 0, 6, boost},     {BiquadType::Peaking, 24000, 1, 6, 1.0},
        {BiquadType::Lowshelf, 24000, 1, 6, boost},   {BiquadType::Lowshelf, 0, 1, 6, 1.0},
        {BiquadType::Highshelf, 0, 1, 6, boost},      {BiquadType::Highshelf, 24000, 1, 6, 1.0},
    };
    std::vector<float> in(256), out(256);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(0.37 * double(i)) * 0.8);
    for (const Case& c : cases) {
        // A fresh kernel per case keeps earlier state out of the comparison.
        BiquadKernel kernel;
        kernel.process(in.data(), out.data(), in.size(), biquadCoefficients(c.type, rate, c.frequency, c.Q, c.gainDb, 0));
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], c.expectedGain * in[i], 1e-6) << "type " << int(c.type) << " at " << c.frequency << " Hz, frame " << i;
    }
}

TEST(BiquadKernel, SurvivesParameterJumpsAndDecaysToExactZero)
{
    const double rate = 48000.0;
    const size_t block = 128;
    std::vector<float> noise(block), out(block);
    // xorshift32 (shifts 13, 17, 5) needs a nonzero seed, since a state of 0 stays 0.
    uint32_t state = 1;
    for (float& v : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Dividing by 2^32 maps the state to [0, 1), then to [-1, 1).
        v = float(state / 4294967296.0 * 2.0 - 1.0);
    }

    for (BiquadType type : {BiquadType::Lowpass, BiquadType::Bandpass, BiquadType::Peaking, BiquadType::Allpass}) {
        BiquadKernel kernel;
        // Coefficients jumping between extremes can pump a direct-form filter
        // up without bound; the kernel must stay finite and below its runaway
        // level (120 dB over full scale). Constant coefficients every block...
        for (int b = 0; b < 200; ++b) {
            // Odd blocks use the high extreme and even blocks the low one, so the coefficients
            // change at every block.
            const bool high = b % 2 != 0;
            const auto c = biquadCoefficients(type, rate, high ? 20000 : 20, high ? 30 : 0.0001, high ? 40 : -40, 0);
            kernel.process(noise.data(), out.data(), block, c);
            for (float y : out)
                ASSERT_TRUE(std::fabs(y) <= 1e6f) << "type " << int(type) << " block " << b;
        }
        // ...and coefficients that sweep between extremes within each run of
        // frames and jump between runs.
        std::vector<float> frequency(block), Q(block), gain(block), detune(block);
        // Parameters cycle with periods of 2, 3 and 5, so neighbouring frames differ widely.
        for (size_t i = 0; i < block; ++i) {
            frequency[i] = i % 2 ? 19000.0f : 30.0f;
            Q[i] = i % 3 ? 20.0f : 0.01f;
            gain[i] = i % 2 ? 30.0f : -30.0f;
            detune[i] = i % 5 ? 0.0f : 2400.0f;
        }
        std::vector<BiquadCoefficients> perFrame(block);
        biquadCoefficients(type, rate, frequency.data(), Q.data(), gain.data(), detune.data(), perFrame.data(), block);
        // Integer division: the ramps cover the whole block only when kFrames divides 128.
        std::vector<BiquadRamp> ramps(block / BiquadRamp::kFrames);
        for (size_t r = 0; r < ramps.size(); ++r) {
            const BiquadCoefficients& a = perFrame[r * BiquadRamp::kFrames];
            const BiquadCoefficients& z = perFrame[(r + 1) * BiquadRamp::kFrames - 1];
            // kFrames-1 steps of (z - a)·k take each ramp from a to z; the next ramp then jumps to
            // its own start.
            const double k = 1.0 / (BiquadRamp::kFrames - 1);
            // Start coefficients, then per-frame deltas in the order b0, b1, b2, a1, a2.
            ramps[r] = {a, {(z.b0 - a.b0) * k, (z.b1 - a.b1) * k, (z.b2 - a.b2) * k, (z.a1 - a.a1) * k, (z.a2 - a.a2) * k}};
        }
        for (int b = 0; b < 50; ++b) {
            kernel.process(noise.data(), out.data(), block, ramps.data());
            for (float y : out)
                ASSERT_TRUE(std::fabs(y) <= 1e6f) << "type " << int(type) << " per-frame block " << b;
        }

        // Silence afterwards: the ring-out never passes through denormals and
        // ends at exactly zero.
        const std::vector<float> silence(block, 0.0f);
        // A resonant setting (200 Hz, Q 10, 6 dB) that keeps ringing after the input stops.
        const auto ringing = biquadCoefficients(type, rate, 200, 10, 6, 0);
        bool settled = false;
        // Allows up to 2000 blocks, about 5.3 s at 48 kHz, for the ring-out to reach exact zero.
        for (int b = 0; b < 2000 && !settled; ++b) {
            kernel.process(silence.data(), out.data(), block, ringing);
            for (float y : out)
                ASSERT_NE(std::fpclassify(y), FP_SUBNORMAL) << "type " << int(type) << " block " << b;
            settled = std::all_of(out.begin(), out.end(), [](float y) { return y == 0.0f; });
        }
        EXPECT_TRUE(settled) << "type " << int(type);
    }
}

TEST(BiquadKernel, RecoversFromNonFiniteInput)
{
    // DC through a lowpass with unity gain at DC; a NaN and an infinity in
    // the input must not leave the filter, and the output settles again.
    const auto c = biquadCoefficients(BiquadType::Lowpass, 48000, 1000, 0, 0, 0);
    BiquadKernel kernel;
    std::vector<float> in(128, 0.25f), out(128);
    in[10] = std::nanf("");
    // An infinity in the last frame leaves it in the state handed to the next call.
    in[127] = INFINITY;
    kernel.process(in.data(), out.data(), in.size(), c);
    for (float y : out)
        ASSERT_TRUE(std::isfinite(y));
    // The output must be back within 1e-3 of the DC level 116 frames after the NaN.
    EXPECT_NEAR(out[126], 0.25f, 1e-3f);

    // The input is clean again, but this call starts from the state the infinity left.
    in[10] = in[127] = 0.25f;
    kernel.process(in.data(), out.data(), in.size(), c);
    for (float y : out)
        ASSERT_TRUE(std::isfinite(y));
    EXPECT_NEAR(out[127], 0.25f, 1e-4f);
}

}  // namespace
}  // namespace wa
