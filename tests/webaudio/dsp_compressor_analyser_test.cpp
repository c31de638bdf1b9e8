#include "webaudio/dsp/AnalyserKernel.h"
#include "webaudio/dsp/CompressorKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr float kRate = 48000;
constexpr size_t kQuantum = 128;
constexpr double kPi = 3.14159265358979323846;

double toDb(double x) { return 20 * std::log10(x); }
float fromDb(double db) { return static_cast<float>(std::pow(10.0, db / 20)); }

// Whole render quanta covering at least `seconds`.
size_t quantaFrames(double seconds)
{
    size_t frames = static_cast<size_t>(std::ceil(seconds * kRate));
    return (frames + kQuantum - 1) / kQuantum * kQuantum;
}

// ---- compressor -----------------------------------------------------------

struct CompressorSettings {
    float thresholdDb = -24;
    float kneeDb = 30;
    float ratio = 12;
    float attackS = 0.003f;
    float releaseS = 0.25f;
};

// Runs equally long channel signals (whole quanta) through the kernel.
//
// After a reset the kernel, like the browser engines, starts with its detector
// at zero: the gain dips by ~14 dB and recovers over ~0.25 s, and the
// reduction meter then needs a few of its 0.325 s time constants to forget
// that dip. The tests below read levels after that.
std::vector<std::vector<float>> runCompressor(wa::CompressorKernel& kernel,
                                              const std::vector<std::vector<float>>& input,
                                              const CompressorSettings& s)
{
    const size_t channels = input.size();
    const size_t frames = input[0].size();
    std::vector<std::vector<float>> output(channels, std::vector<float>(frames));
    std::vector<const float*> in(channels);
    std::vector<float*> out(channels);
    EXPECT_EQ(frames % kQuantum, 0u);
    for (size_t at = 0; at < frames; at += kQuantum) {
        for (size_t c = 0; c < channels; ++c) {
            in[c] = input[c].data() + at;
            out[c] = output[c].data() + at;
        }
        kernel.process(in.data(), out.data(), static_cast<int>(channels), kQuantum, s.thresholdDb,
                       s.kneeDb, s.ratio, s.attackS, s.releaseS);
    }
    return output;
}

// Square wave, so |x| is the same on every frame: the detector then sits
// exactly on the static curve instead of rippling between a sine's peaks.
std::vector<float> square(size_t frames, double levelDb)
{
    std::vector<float> x(frames);
    float a = fromDb(levelDb);
    for (size_t i = 0; i < frames; ++i)
        x[i] = (i / 24) % 2 ? a : -a;
    return x;
}

std::vector<float> sine(size_t frames, double levelDb, double hz)
{
    std::vector<float> x(frames);
    double a = fromDb(levelDb);
    for (size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(a * std::sin(2 * kPi * hz * static_cast<double>(i) / kRate));
    return x;
}

// Gain (dB) the compressor applied to output frame i, given the look-ahead.
double appliedGainDb(const std::vector<float>& in, const std::vector<float>& out, size_t latency, size_t i)
{
    return toDb(std::fabs(out[i]) / std::fabs(in[i - latency]));
}

// With a hard knee the curve is T + (in - T) / R above the threshold, and the
// makeup gain is 0.6 × the curve's attenuation of a full-scale input.
double hardKneeMakeupDb(double thresholdDb, double ratio) { return -0.6 * thresholdDb * (1 - 1 / ratio); }

TEST(CompressorKernel, LoudConstantLevelSettlesOnTheHardKneeCurve)
{
    struct Case {
        float thresholdDb, ratio;
        double inputDb;
    };
    const Case cases[] = {{-30, 4, -6}, {-30, 4, -18}, {-20, 10, -2}, {-40, 2, -10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.thresholdDb << " R " << c.ratio << " in " << c.inputDb);
        CompressorSettings s;
        s.thresholdDb = c.thresholdDb;
        s.kneeDb = 0;
        s.ratio = c.ratio;
        wa::CompressorKernel kernel(kRate, 1);
        auto in = square(quantaFrames(3), c.inputDb);
        auto out = runCompressor(kernel, {in}, s);

        double curveDb = c.thresholdDb + (c.inputDb - c.thresholdDb) / c.ratio;
        double expectedOutDb = curveDb + hardKneeMakeupDb(c.thresholdDb, c.ratio);
        double peakOut = 0;
        for (size_t i = out[0].size() - 4800; i < out[0].size(); ++i)
            peakOut = std::max(peakOut, static_cast<double>(std::fabs(out[0][i])));
        EXPECT_NEAR(toDb(peakOut), expectedOutDb, 0.01);
        // The meter's slow float recovery stalls up to ~0.015 dB short.
        EXPECT_NEAR(kernel.reductionDb(), curveDb - c.inputDb, 0.02);
    }
}

TEST(CompressorKernel, AboveTheSoftKneeOutputFollowsTheRatio)
{
    // Knee from -50 to -40 dB; both inputs are past it, 20 dB apart.
    CompressorSettings s;
    s.thresholdDb = -50;
    s.kneeDb = 10;
    s.ratio = 5;
    double outDb[2];
    float reduction[2];
    const double inputs[2] = {-30, -10};
    for (int j = 0; j < 2; ++j) {
        wa::CompressorKernel kernel(kRate, 1);
        auto out = runCompressor(kernel, {square(quantaFrames(3), inputs[j])}, s);
        outDb[j] = toDb(std::fabs(out[0].back()));
        reduction[j] = kernel.reductionDb();
    }
    EXPECT_NEAR(outDb[1] - outDb[0], 20.0 / 5, 0.01);
    EXPECT_NEAR(reduction[1] - reduction[0], -20.0 * (1 - 1.0 / 5), 0.03);
    EXPECT_LT(reduction[0], -10);
}

TEST(CompressorKernel, QuietSignalIsDelayedSixMillisecondsWithOnlyMakeupGain)
{
    CompressorSettings s;
    s.thresholdDb = -30;
    s.kneeDb = 0;
    s.ratio = 4;
    wa::CompressorKernel kernel(kRate, 1);
    auto in = sine(quantaFrames(3), -50, 440);
    auto out = runCompressor(kernel, {in}, s);

    const size_t latency = 288;  // 6 ms at 48 kHz
    ASSERT_EQ(kernel.latencyFrames(), latency);
    for (size_t i = 0; i < latency; ++i)
        ASSERT_EQ(out[0][i], 0.0f) << i;
    const float makeup = fromDb(hardKneeMakeupDb(s.thresholdDb, s.ratio));
    double worst = 0;
    for (size_t i = quantaFrames(0.5); i < out[0].size(); ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(out[0][i] - makeup * in[i - latency])));
    EXPECT_LT(worst, 1e-4 * fromDb(-50) * makeup);  // 0.001 dB
    EXPECT_NEAR(kernel.reductionDb(), 0.0, 0.01);
}

TEST(CompressorKernel, LoudChannelSetsTheGainOfBoth)
{
    CompressorSettings s;
    s.thresholdDb = -30;
    s.kneeDb = 0;
    s.ratio = 4;
    wa::CompressorKernel kernel(kRate, 2);
    const size_t frames = quantaFrames(1);
    // Quiet left, loud right: the right channel alone drives the detector.
    std::vector<std::vector<float>> in = {sine(frames, -40, 1000), square(frames, -6)};
    auto out = runCompressor(kernel, in, s);

    const size_t latency = kernel.latencyFrames();
    const double expectedDb = (-30 + 24.0 / 4) - (-6) + hardKneeMakeupDb(-30, 4);  // -18 dB + makeup
    for (size_t i = frames - 2000; i < frames; i += 37) {
        EXPECT_NEAR(appliedGainDb(in[1], out[1], latency, i), expectedDb, 0.01);
        if (std::fabs(in[0][i - latency]) > 1e-3) {
            EXPECT_NEAR(appliedGainDb(in[0], out[0], latency, i), expectedDb, 0.01);
        }
    }
}

// Seconds from `from` until the applied gain is within 1 dB of `settledDb`.
double secondsToSettle(const std::vector<float>& in, const std::vector<float>& out, size_t latency,
                       size_t from, double settledDb)
{
    for (size_t i = from; i < out.size(); ++i)
        if (std::fabs(appliedGainDb(in, out, latency, i) - settledDb) < 1)
            return static_cast<double>(i - from) / kRate;
    return 1e9;
}

TEST(CompressorKernel, AttackAndReleaseTakeRoughlyTheSetTimes)
{
    // An 18 dB gain change each way: -50 dB, then -6 dB for 1 s, then -50 dB.
    const size_t rise = quantaFrames(0.5);
    const size_t fall = rise + quantaFrames(1);
    const size_t frames = fall + quantaFrames(2);
    std::vector<float> in = square(frames, -50);
    float loud = fromDb(-6);
    for (size_t i = rise; i < fall; ++i)
        in[i] = in[i] > 0 ? loud : -loud;

    const double quietGainDb = hardKneeMakeupDb(-30, 4);
    const double loudGainDb = quietGainDb - 18;
    for (float attack : {0.01f, 0.03f, 0.1f}) {
        for (float release : {0.1f, 0.25f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "attack " << attack << " release " << release);
            CompressorSettings s{-30, 0, 4, attack, release};
            wa::CompressorKernel kernel(kRate, 1);
            auto out = runCompressor(kernel, {in}, s);
            size_t latency = kernel.latencyFrames();
            // The detector sees the input `latency` frames before it is heard,
            // so the change starts at output frame rise (fall), not rise + latency.
            double attackTime = secondsToSettle(in, out[0], latency, rise, loudGainDb);
            double releaseTime = secondsToSettle(in, out[0], latency, fall, quietGainDb);
            EXPECT_GT(attackTime, 0.7 * attack);
            EXPECT_LT(attackTime, 1.5 * attack);
            EXPECT_GT(releaseTime, 0.3 * release);
            EXPECT_LT(releaseTime, 1.0 * release);
        }
    }
}

// ---- analyser -------------------------------------------------------------

void writeMono(wa::AnalyserKernel& a, const std::vector<float>& x)
{
    for (size_t at = 0; at < x.size(); at += kQuantum) {
        const float* in[1] = {x.data() + at};
        a.write(in, 1, std::min(kQuantum, x.size() - at));
    }
}

// A sine centred on bin 20 of a 2048-point FFT: after the Blackman window
// (mean 0.42) its bin holds amplitude / 2 × 0.42.
constexpr size_t kFft = 2048;
constexpr double kBinHz = kRate / kFft;
constexpr double kSineAmp = 0.5;
const double kSinePeakDb = toDb(kSineAmp / 2 * 0.42);

TEST(AnalyserKernel, SineShowsItsBinAndLevel)
{
    wa::AnalyserKernel a;
    ASSERT_TRUE(a.setFftSize(kFft));
    a.setSmoothingTimeConstant(0);
    writeMono(a, sine(4 * kFft, toDb(kSineAmp), 20 * kBinHz));

    std::vector<float> db(a.frequencyBinCount());
    a.getFloatFrequencyData(db.data(), db.size());
    size_t peak = std::max_element(db.begin(), db.end()) - db.begin();
    EXPECT_EQ(peak, 20u);
    EXPECT_NEAR(db[20], kSinePeakDb, 0.01);
    // Blackman sidelobes: 4 bins away is far down.
    EXPECT_LT(db[24], kSinePeakDb - 80);
}

TEST(AnalyserKernel, FrequencyBytesSpanTheDecibelRange)
{
    struct Case {
        double minDb, maxDb;
    };
    // Peak below, inside and above the range.
    const Case cases[] = {{-10, 0}, {-100, -30}, {-30, -15}, {-100, -20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minDb << ".." << c.maxDb);
        wa::AnalyserKernel a;
        a.setSmoothingTimeConstant(0);
        a.setDecibelRange(c.minDb, c.maxDb);
        writeMono(a, sine(4 * kFft, toDb(kSineAmp), 20 * kBinHz));
        std::vector<uint8_t> bytes(a.frequencyBinCount());
        a.getByteFrequencyData(bytes.data(), bytes.size());

        double scaled = 255 * (kSinePeakDb - c.minDb) / (c.maxDb - c.minDb);
        double expected = std::clamp(std::floor(scaled), 0.0, 255.0);
        EXPECT_NEAR(bytes[20], expected, 1);
        EXPECT_EQ(bytes[300], 0);  // far from the sine: below any of these ranges
    }
}

TEST(AnalyserKernel, SilenceIsMinusInfinityAndZeroBytes)
{
    wa::AnalyserKernel a;
    writeMono(a, std::vector<float>(4096, 0.0f));
    std::vector<float> db(a.frequencyBinCount());
    a.getFloatFrequencyData(db.data(), db.size());
    EXPECT_TRUE(std::isinf(db[5]) && db[5] < 0);
    std::vector<uint8_t> bytes(a.frequencyBinCount(), 7);
    a.getByteFrequencyData(bytes.data(), bytes.size());
    EXPECT_EQ(*std::max_element(bytes.begin(), bytes.end()), 0);
}

TEST(AnalyserKernel, TimeDomainBytesAndFloatsOfAKnownSignal)
{
    wa::AnalyserKernel a;
    ASSERT_TRUE(a.setFftSize(32));
    const std::vector<float> values = {-1, -0.5f, 0, 0.5f, 0.99f, 1, 1.5f, -2, 0.25f};
    const std::vector<uint8_t> bytes = {0, 64, 128, 192, 254, 255, 255, 0, 160};
    // Stereo pairs that down-mix to `values`; earlier frames are padding.
    std::vector<float> left(64, 0.3f), right(64, -0.3f);
    for (size_t i = 0; i < values.size(); ++i) {
        left[64 - values.size() + i] = values[i] + 0.125f;
        right[64 - values.size() + i] = values[i] - 0.125f;
    }
    const float* in[2] = {left.data(), right.data()};
    a.write(in, 2, 64);

    std::vector<float> f(32);
    std::vector<uint8_t> b(32);
    a.getFloatTimeDomainData(f.data(), f.size());
    a.getByteTimeDomainData(b.data(), b.size());
    for (size_t i = 0; i < values.size(); ++i) {
        size_t at = 32 - values.size() + i;
        EXPECT_FLOAT_EQ(f[at], values[i]) << "frame " << i;
        EXPECT_EQ(b[at], bytes[i]) << "value " << values[i];
    }
    EXPECT_FLOAT_EQ(f[0], 0.0f);
    EXPECT_EQ(b[0], 128);
}

TEST(AnalyserKernel, FullSizeWindowReadsAcrossTheRingWrap)
{
    wa::AnalyserKernel a;
    ASSERT_TRUE(a.setFftSize(32768));
    const size_t total = 40000;  // not a multiple of the ring
    std::vector<float> ramp(total);
    for (size_t i = 0; i < total; ++i)
        ramp[i] = static_cast<float>(i);
    writeMono(a, ramp);

    std::vector<float> f(32768);
    a.getFloatTimeDomainData(f.data(), f.size());
    for (size_t i = 0; i < f.size(); i += 997)
        EXPECT_EQ(f[i], static_cast<float>(total - 32768 + i));
    EXPECT_EQ(f.back(), static_cast<float>(total - 1));

    // A shorter array gets the oldest part of the window.
    std::vector<float> head(10);
    a.getFloatTimeDomainData(head.data(), head.size());
    EXPECT_EQ(head[0], static_cast<float>(total - 32768));
}

TEST(AnalyserKernel, SmoothingAppliesOncePerRenderedQuantum)
{
    wa::AnalyserKernel a;
    a.setSmoothingTimeConstant(0.5);
    // Bin 32 is 750 Hz: two whole cycles per quantum, so every window holds
    // the same spectrum and only the smoothing changes the reading.
    const double hz = 32 * kBinHz;
    std::vector<float> x = sine(4 * kFft + kQuantum, toDb(kSineAmp), hz);
    const double peakDb = kSinePeakDb;
    std::vector<float> first(x.begin(), x.end() - kQuantum);
    writeMono(a, first);

    std::vector<float> db(a.frequencyBinCount());
    a.getFloatFrequencyData(db.data(), db.size());
    EXPECT_NEAR(db[32], peakDb + toDb(0.5), 0.01);  // 0.5 × |X| from a zero history

    // No new quantum: the same spectrum, not smoothed again, whichever getter.
    a.getFloatFrequencyData(db.data(), db.size());
    EXPECT_NEAR(db[32], peakDb + toDb(0.5), 0.01);
    std::vector<uint8_t> bytes(a.frequencyBinCount());
    a.getByteFrequencyData(bytes.data(), bytes.size());
    a.getFloatFrequencyData(db.data(), db.size());
    EXPECT_NEAR(db[32], peakDb + toDb(0.5), 0.01);

    // One more quantum: 0.5 × 0.5|X| + 0.5 × |X|.
    const float* in[1] = {x.data() + first.size()};
    a.write(in, 1, kQuantum);
    a.getFloatFrequencyData(db.data(), db.size());
    EXPECT_NEAR(db[32], peakDb + toDb(0.75), 0.01);

    // A new size is analysed at once, from a zero history, even with no new
    // quantum; 750 Hz is bin 16 of 1024.
    ASSERT_TRUE(a.setFftSize(1024));
    a.getFloatFrequencyData(db.data(), a.frequencyBinCount());
    EXPECT_NEAR(db[16], peakDb + toDb(0.5), 0.01);
}

TEST(AnalyserKernel, SilenceAfterASoundDecaysByTheSmoothingThenSoundReturns)
{
    wa::AnalyserKernel a;
    ASSERT_TRUE(a.setFftSize(kFft));
    a.setSmoothingTimeConstant(0.5);
    const double hz = 32 * kBinHz;
    writeMono(a, sine(4 * kFft, toDb(kSineAmp), hz));
    std::vector<float> db(a.frequencyBinCount());
    a.getFloatFrequencyData(db.data(), db.size());
    const double heard = db[32];
    EXPECT_NEAR(heard, kSinePeakDb + toDb(0.5), 0.01);

    // A whole window of silence, read once: one smoothing step towards zero.
    writeMono(a, std::vector<float>(kFft, 0.0f));
    a.getFloatFrequencyData(db.data(), db.size());
    EXPECT_NEAR(db[32], heard + toDb(0.5), 0.01);
    // Each further silent quantum halves it again, the same in bytes.
    std::vector<uint8_t> bytes(a.frequencyBinCount());
    for (int quantum = 2; quantum <= 4; ++quantum) {
        writeMono(a, std::vector<float>(kQuantum, 0.0f));
        a.getFloatFrequencyData(db.data(), db.size());
        EXPECT_NEAR(db[32], heard + quantum * toDb(0.5), 0.01) << quantum;
    }
    a.setDecibelRange(-200, 0);
    a.getByteFrequencyData(bytes.data(), bytes.size());
    EXPECT_NEAR(bytes[32], std::floor(255 * (db[32] + 200) / 200), 1);

    // Long silence dies away to nothing: -infinity and zero bytes everywhere.
    for (int quantum = 0; quantum < 400; ++quantum) {
        writeMono(a, std::vector<float>(kQuantum, 0.0f));
        a.getByteFrequencyData(bytes.data(), bytes.size());
    }
    EXPECT_EQ(*std::max_element(bytes.begin(), bytes.end()), 0);
    a.getFloatFrequencyData(db.data(), db.size());
    EXPECT_TRUE(std::isinf(db[32]) && db[32] < 0);

    // The sound coming back shows at once, from a zero history.
    writeMono(a, sine(kFft, toDb(kSineAmp), hz));
    a.getFloatFrequencyData(db.data(), db.size());
    EXPECT_NEAR(db[32], kSinePeakDb + toDb(0.5), 0.01);
    size_t peak = std::max_element(db.begin(), db.end()) - db.begin();
    EXPECT_EQ(peak, 32u);
}

TEST(AnalyserKernel, AcceptsOnlyPowerOfTwoSizesInRange)
{
    wa::AnalyserKernel a;
    for (size_t bad : {0u, 16u, 48u, 1000u, 65536u}) {
        EXPECT_FALSE(a.setFftSize(bad)) << bad;
        EXPECT_EQ(a.fftSize(), 2048u);
    }
    for (size_t good : {32u, 512u, 32768u}) {
        EXPECT_TRUE(a.setFftSize(good)) << good;
        EXPECT_EQ(a.frequencyBinCount(), good / 2);
    }
}

}  // namespace
