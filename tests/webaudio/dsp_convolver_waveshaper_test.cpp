/*
 * Checks a partitioned convolver and a wave shaper through their block-processing calls, 128
 * frames at a time. Convolver results are compared with a double-precision direct convolution
 * built from the same seeded noise and the same per-block channel widths. That reference mirrors
 * the convolver's rule that a mono block feeds both input lanes. The convolver tests also cover
 * the stage layout, handing over the second input lane, impulse normalization, four-channel true
 * stereo and rejected impulses. Wave shaper tests map single blocks through curves and measure the
 * latency and aliasing of oversampled output.
 */
#include "webaudio/dsp/Convolver.h"
#include "webaudio/dsp/WaveShaperKernel.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <ostream>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Every process call handles exactly this many frames, so the inputs built below are whole
// multiples of it.
constexpr int kBlock = 128;
constexpr double kPi = 3.14159265358979323846;

using Channels = std::vector<std::vector<float>>;

// A fixed seed makes each noise signal the same on every run, and distinct seeds give uncorrelated
// channels: 100 + channel for impulses, and 1, 2, … for input bursts.
std::vector<float> noise(size_t frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(frames);
    for (float& v : x)
        v = uniform(rng);
    return x;
}

// ---- convolver ------------------------------------------------------------

// The input as the convolver hears it: per block, 1 channel (the right
// channel then repeats the left) or 2.
struct ConvolverInput {
    // Both channels are always present, even for mono blocks, because process takes two pointers
    // and is told the width separately.
    Channels channels;            // two channels of whole blocks
    // Indexed by block number, so it needs at least frames / 128 entries.
    std::vector<int> blockWidth;  // channel count of each block
};

// Only whole blocks are processed, so any frames past the last multiple of 128 stay zero in the
// output.
Channels runConvolver(wa::Convolver& convolver, const ConvolverInput& input)
{
    const size_t frames = input.channels[0].size();
    Channels out(2, std::vector<float>(frames));
    for (size_t block = 0; block < frames / kBlock; ++block) {
        size_t at = block * kBlock;
        const float* in[2] = {input.channels[0].data() + at, input.channels[1].data() + at};
        float* dst[2] = {out[0].data() + at, out[1].data() + at};
        convolver.process(in, input.blockWidth[block], dst);
    }
    return out;
}

// Time-domain convolution in double with the channel matrix of the
// impulse's channel count.
std::vector<std::vector<double>> directConvolution(const ConvolverInput& input, const Channels& impulse, double scale)
{
    const size_t frames = input.channels[0].size();
    // This is a working copy, so mono blocks can be rewritten without touching the caller's input.
    Channels heard = input.channels;
    for (size_t block = 0; block < input.blockWidth.size(); ++block) {
        // A width-1 block is heard as its left channel on both lanes. For example, a mono block 3
        // copies frames 384–511 of the left channel over the right, so any right-channel noise
        // written there is ignored.
        if (input.blockWidth[block] == 1)
            std::copy_n(heard[0].begin() + block * kBlock, kBlock, heard[1].begin() + block * kBlock);
    }
    // out[o] = sum of heard[lane] * impulse[channel] over its terms
    std::vector<std::vector<std::array<int, 2>>> terms;
    // Each output lists its (input lane, impulse channel) terms. A mono impulse gives each lane
    // times h0. A stereo impulse gives lane i times hi. Four channels give L = inL·h0 + inR·h2 and
    // R = inL·h1 + inR·h3.
    switch (impulse.size()) {
    case 1:
        terms = {{{0, 0}}, {{1, 0}}};
        break;
    case 2:
        terms = {{{0, 0}}, {{1, 1}}};
        break;
    default:
        terms = {{{0, 0}, {1, 2}}, {{0, 1}, {1, 3}}};
        break;
    }
    std::vector<std::vector<double>> out(2, std::vector<double>(frames, 0.0));
    for (int o = 0; o < 2; ++o) {
        for (auto [lane, channel] : terms[o]) {
            const std::vector<float>& h = impulse[channel];
            for (size_t n = 0; n < frames; ++n) {
                double x = heard[lane][n];
                // Skipping zero samples only saves time over the long silences; it adds nothing
                // either way.
                if (x == 0)
                    continue;
                // The tail that would fall past the last frame is dropped, matching the convolver
                // output, which has the same length as its input.
                size_t count = std::min(h.size(), frames - n);
                for (size_t k = 0; k < count; ++k)
                    out[o][n + k] += scale * x * h[k];
            }
        }
    }
    return out;
}

// A test name from a case description.
std::string identifier(const std::string& text)
{
    // Every byte that is not a letter or digit becomes '_', so "stereo impulse, mono input" turns
    // into "stereo_impulse__mono_input", a valid test name.
    std::string id;
    for (char ch : text)
        id += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return id;
}

// Returns the error energy relative to the expected energy, in dB. A result of −100 means the
// squared error sums to 1e-10 of the signal. The expected signal must not be all zeros, or the
// ratio is not finite.
double errorDb(const std::vector<double>& expected, const std::vector<float>& actual)
{
    double error = 0, power = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        error += (expected[i] - actual[i]) * (expected[i] - actual[i]);
        power += expected[i] * expected[i];
    }
    return 10 * std::log10(error / power);
}

// One partitioned-convolution scenario: an impulse of noise with the given size and channel count,
// an optional custom layout, and noise bursts on an otherwise silent input of `frames` frames.
struct PartitionedCase {
    std::string name;
    size_t impulseFrames;
    int impulseChannels;
    wa::ConvolverLayout layout;
    // Input: noise bursts {first frame, frames, channel count} on silence.
    std::vector<std::array<size_t, 3>> bursts;
    size_t frames;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const PartitionedCase& c, std::ostream* os) { *os << c.name; }

class PartitionedConvolution : public ::testing::TestWithParam<PartitionedCase> {};

TEST_P(PartitionedConvolution, MatchesDirectConvolution)
{
    const PartitionedCase& c = GetParam();
    Channels impulse;
    std::vector<const float*> pointers;
    for (int ch = 0; ch < c.impulseChannels; ++ch)
        impulse.push_back(noise(c.impulseFrames, 100 + ch));
    for (const auto& ch : impulse)
        pointers.push_back(ch.data());

    // The input starts silent and mono; only blocks that a burst overlaps get the burst's width.
    ConvolverInput input{Channels(2, std::vector<float>(c.frames, 0.0f)), std::vector<int>(c.frames / kBlock, 1)};
    unsigned seed = 1;
    // Each burst writes fresh noise into both channels, so stereo blocks really differ. It then
    // marks every block it overlaps: {256, 6400, 2} covers blocks 256/128 = 2 up to (6656 +
    // 127)/128 = 52, exclusive.
    for (auto [first, count, width] : c.bursts) {
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<float> burst = noise(count, seed++);
            std::copy(burst.begin(), burst.end(), input.channels[ch].begin() + first);
        }
        for (size_t b = first / kBlock; b < (first + count + kBlock - 1) / kBlock; ++b)
            input.blockWidth[b] = static_cast<int>(width);
    }

    // With the normalization flag false the scale stays 1, so the reference below uses scale 1.0.
    // The rate matters only to normalization.
    wa::Convolver convolver(pointers.data(), c.impulseChannels, c.impulseFrames, 44100, false, c.layout);
    // A convolver with no stages would produce nothing, and the comparison would then be
    // meaningless.
    ASSERT_GT(convolver.stages().size(), 0u);
    Channels out = runConvolver(convolver, input);
    auto expected = directConvolution(input, impulse, 1.0);
    // Both outputs must match the reference to −100 dB, across the silences, the idle stretches
    // and the width changes.
    EXPECT_LT(errorDb(expected[0], out[0]), -100) << c.name;
    EXPECT_LT(errorDb(expected[1], out[1]), -100) << c.name;
}

// Bursts are whole blocks; silences longer than the impulse let the
// convolver idle, and later bursts show it resumes correctly. Widths switch
// between mono and stereo, including a mono stretch long enough for the
// convolver to drop its second input lane.
INSTANTIATE_TEST_SUITE_P(
    Convolver, PartitionedConvolution,
    ::testing::Values(
        PartitionedCase{"stereo impulse, mono input", 3000, 2, {}, {{0, 6400, 1}, {20480, 3200, 1}}, 28160},
        PartitionedCase{"four channels, stereo input", 3000, 4, {}, {{256, 6400, 2}, {19200, 2560, 2}}, 25600},
        PartitionedCase{"mono impulse, mono and stereo input",
                        3000,
                        1,
                        {},
                        {{0, 2560, 1}, {2560, 3840, 2}, {6400, 12800, 1}, {19200, 2560, 2}, {21760, 1280, 1}},
                        25600},
        PartitionedCase{"impulse longer than the largest partition", 40000, 2, {}, {{0, 5120, 2}, {71680, 2560, 1}},
                        117760},
        PartitionedCase{"many equal split-transform partitions", 20000, 2, {4, 2048},
                        {{128, 7680, 2}, {12800, 2560, 1}}, 40960},
        PartitionedCase{"one-frame impulse", 1, 4, {}, {{0, 1280, 2}, {1280, 1280, 1}}, 3840}),
    [](const ::testing::TestParamInfo<PartitionedCase>& info) { return identifier(info.param.name); });

// Built for mono input, the convolver holds one input lane. Handed its
// second lane while mono input rings on, it then hears stereo input exactly
// as one built for it does; before that, a stereo block counts as its left
// channel alone.
TEST(Convolver, SecondInputLaneHandedOverLaterHearsStereoExactly)
{
    // 40000 frames is long enough that the impulse still rings from block 20 to the end of the
    // 64-block run.
    const Channels impulse = {noise(40000, 100), noise(40000, 101)};
    const std::vector<const float*> pointers = {impulse[0].data(), impulse[1].data()};
    const size_t frames = 64 * kBlock;
    ConvolverInput input{{noise(frames, 1), noise(frames, 2)}, std::vector<int>(frames / kBlock, 2)};
    // Blocks 0–23 are mono and blocks 24–63 are stereo.
    std::fill(input.blockWidth.begin(), input.blockWidth.begin() + 24, 1);  // mono, then stereo

    // The last argument chooses whether the convolver starts with a second input lane. `built` has
    // one from the start; `later` does not, as the next check confirms.
    wa::Convolver built(pointers.data(), 2, 40000, 44100, false, {}, true);
    wa::Convolver later(pointers.data(), 2, 40000, 44100, false, {}, false);
    EXPECT_FALSE(later.takesStereoInput());
    Channels expected(2, std::vector<float>(frames)), heard(2, std::vector<float>(frames));
    // The lane is built from `later`'s own stages, so it fits that convolver's partitioning.
    auto lane = wa::Convolver::makeSecondLane(later.stages());
    for (size_t block = 0; block < frames / kBlock; ++block) {
        const size_t at = block * kBlock;
        const float* in[2] = {input.channels[0].data() + at, input.channels[1].data() + at};
        float* a[2] = {expected[0].data() + at, expected[1].data() + at};
        float* b[2] = {heard[0].data() + at, heard[1].data() + at};
        built.process(in, input.blockWidth[block], a);
        // The lane is adopted at block 20, while input is still mono. Four mono blocks then pass
        // before the first stereo block at 24, and the outputs must be bit-identical to `built`
        // throughout.
        if (block == 20)
            later.adoptSecondLane(*lane);
        later.process(in, input.blockWidth[block], b);
    }
    EXPECT_TRUE(later.takesStereoInput());
    EXPECT_EQ(expected, heard);

    // `unready` never gets a second lane, so its stereo input is expected to be heard as
    // left-only. The reference duplicates the left channel, and output 1 is then left·h1.
    wa::Convolver unready(pointers.data(), 2, 40000, 44100, false, {}, false);
    ConvolverInput stereo{{noise(8 * kBlock, 3), noise(8 * kBlock, 4)}, std::vector<int>(8, 2)};
    ConvolverInput leftOnly{{stereo.channels[0], stereo.channels[0]}, std::vector<int>(8, 1)};
    EXPECT_LT(errorDb(directConvolution(leftOnly, impulse, 1.0)[1], runConvolver(unready, stereo)[1]), -100);
}

// The default layout for 96000 frames must start with 128-frame partitions at frame 0. Each later
// stage has larger partitions and begins at twice its partition size, exactly where the previous
// stage's coverage ended. The last stage must reach the impulse's end.
TEST(Convolver, LayoutSpreadsLongImpulsesOverGrowingPartitions)
{
    auto stages = wa::ConvolverLayout{}.stagesFor(96000, 1);
    ASSERT_GE(stages.size(), 3u);
    EXPECT_EQ(stages[0].partitionFrames, 128);
    EXPECT_EQ(stages[0].firstFrame, 0u);
    size_t covered = 0;
    for (size_t i = 0; i < stages.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(stages[i].partitionFrames, stages[i - 1].partitionFrames);
            EXPECT_EQ(stages[i].firstFrame, 2u * stages[i].partitionFrames);
            EXPECT_EQ(stages[i].firstFrame, covered) << "stages must tile the impulse";
        }
        // A stage covers firstFrame + partitionCount × partitionFrames frames, and the next stage
        // must start there.
        covered = stages[i].firstFrame + static_cast<size_t>(stages[i].partitionCount) * stages[i].partitionFrames;
    }
    EXPECT_GE(covered, 96000u);
}

struct NormalizationCase {
    int channels;
    float value;  // every impulse sample
    float sampleRate;
    double expectedScale;
};

void PrintTo(const NormalizationCase& c, std::ostream* os)
{
    *os << c.channels << " channels of " << c.value << " at " << c.sampleRate << " Hz";
}

class ConvolverNormalization : public ::testing::TestWithParam<NormalizationCase> {};

// A unit impulse in renders the impulse times the scale: 1 / RMS, -58 dB,
// 44.1 kHz over the rate, halved for four channels, RMS floored at 0.000125.
TEST_P(ConvolverNormalization, ScalesTheImpulse)
{
    const NormalizationCase& c = GetParam();
    const size_t frames = 1000;
    // A constant impulse has RMS |value|. So 2 channels of 0.5 give 1/0.5 = 2, times −58 dB, times
    // 44100/48000. Four channels of 0.25 give 4, halved. 1e-6 falls under the 0.000125 floor and
    // gives 8000, times 44100/22050 = 2.
    Channels impulse(c.channels, std::vector<float>(frames, c.value));
    std::vector<const float*> pointers;
    for (const auto& ch : impulse)
        pointers.push_back(ch.data());

    // The tolerance is relative, one part per million, so the tiny and large scales are held to
    // the same precision.
    EXPECT_NEAR(wa::Convolver::normalizationScale(pointers.data(), c.channels, frames, c.sampleRate), c.expectedScale,
                1e-6 * c.expectedScale);

    // Here the constructor's normalization flag is true, so the rendered output carries the
    // computed scale.
    wa::Convolver convolver(pointers.data(), c.channels, frames, c.sampleRate, true);
    ConvolverInput input{Channels(2, std::vector<float>(8 * kBlock, 0.0f)), std::vector<int>(8, 1)};
    input.channels[0][0] = 1.0f;
    Channels out = runConvolver(convolver, input);
    // Mono input: each output sums the channels of its row of the matrix.
    const double expected = c.expectedScale * c.value * (c.channels == 4 ? 2.0 : 1.0);
    for (size_t n : {size_t{0}, size_t{1}, size_t{500}, frames - 1}) {
        EXPECT_NEAR(out[0][n], expected, 1e-5 * expected) << n;
        EXPECT_NEAR(out[1][n], expected, 1e-5 * expected) << n;
    }
    // Frame 1000 is one past the impulse's last sample and must be silent.
    EXPECT_NEAR(out[0][frames], 0.0, 1e-5 * expected);
}

// −58 dB as an amplitude factor, about 0.00126.
const double kCalibration = std::pow(10.0, -58.0 / 20.0);

INSTANTIATE_TEST_SUITE_P(Convolver, ConvolverNormalization,
                         ::testing::Values(NormalizationCase{2, 0.5f, 48000, 2 * kCalibration * 44100 / 48000},
                                           NormalizationCase{4, 0.25f, 44100, 4 * kCalibration * 0.5},
                                           NormalizationCase{1, 1e-6f, 22050, 8000 * kCalibration * 2}));

TEST(Convolver, WithoutNormalizationTheImpulseIsHeardAsIs)
{
    std::vector<float> impulse = noise(500, 7);
    const float* pointers[1] = {impulse.data()};
    // A false normalization flag must leave the scale at exactly 1, and a unit impulse then
    // renders the raw impulse samples.
    wa::Convolver convolver(pointers, 1, impulse.size(), 48000, false);
    EXPECT_EQ(convolver.scale(), 1.0f);
    ConvolverInput input{Channels(2, std::vector<float>(5 * kBlock, 0.0f)), std::vector<int>(5, 1)};
    input.channels[0][0] = 1.0f;
    Channels out = runConvolver(convolver, input);
    for (size_t n = 0; n < impulse.size(); ++n)
        ASSERT_NEAR(out[0][n], impulse[n], 1e-6) << n;
}

// Four channels: L = inL * h0 + inR * h2, R = inL * h1 + inR * h3. Each
// channel is a single tap at its own delay, so every path shows up alone.
TEST(Convolver, FourChannelImpulseIsTrueStereo)
{
    const size_t frames = 64;
    Channels impulse(4, std::vector<float>(frames, 0.0f));
    impulse[0][1] = 0.5f;
    impulse[1][2] = -0.25f;
    impulse[2][3] = 2.0f;
    impulse[3][4] = 4.0f;
    std::vector<const float*> pointers;
    for (const auto& ch : impulse)
        pointers.push_back(ch.data());
    wa::Convolver convolver(pointers.data(), 4, frames, 48000, false);

    // Both blocks are stereo, so the left and right lanes each carry their own single impulse.
    ConvolverInput input{Channels(2, std::vector<float>(2 * kBlock, 0.0f)), std::vector<int>(2, 2)};
    input.channels[0][0] = 1.0f;   // left at 0
    input.channels[1][10] = 1.0f;  // right at 10
    Channels out = runConvolver(convolver, input);

    std::vector<float> left(2 * kBlock, 0.0f), right(2 * kBlock, 0.0f);
    left[1] = 0.5f;    // inL * h0
    // The right input at frame 10 meets h2's tap at 3, landing at 13 in the left output; h3's tap
    // at 4 lands at 14 on the right.
    left[13] = 2.0f;   // inR * h2
    right[2] = -0.25f; // inL * h1
    right[14] = 4.0f;  // inR * h3
    for (size_t n = 0; n < left.size(); ++n) {
        ASSERT_NEAR(out[0][n], left[n], 1e-6) << n;
        ASSERT_NEAR(out[1][n], right[n], 1e-6) << n;
    }
}

TEST(Convolver, RejectsUnsupportedImpulses)
{
    // Three pointers to the same 16 samples are enough, since only the channel count and length
    // are under test.
    std::vector<float> samples(16, 0.5f);
    const float* pointers[3] = {samples.data(), samples.data(), samples.data()};
    // Three-channel and zero-length impulses must both throw invalid_argument, whether or not
    // normalization is asked for.
    EXPECT_THROW(wa::Convolver(pointers, 3, samples.size(), 48000, true), std::invalid_argument);
    EXPECT_THROW(wa::Convolver(pointers, 2, 0, 48000, true), std::invalid_argument);
}

// ---- wave shaper ----------------------------------------------------------

std::vector<float> shapeBlock(wa::WaveShaperKernel& kernel, const std::vector<float>& x)
{
    // Pads x with zeros to one full block, shapes it, then trims back, so x must hold at most 128
    // values.
    std::vector<float> in(kBlock, 0.0f), out(kBlock);
    std::copy(x.begin(), x.end(), in.begin());
    kernel.process(in.data(), out.data());
    out.resize(x.size());
    return out;
}

struct CurveCase {
    std::string name;
    std::vector<float> curve;
    std::vector<float> in;
    std::vector<float> expected;
};

void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

class WaveShaperCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P(WaveShaperCurve, MapsInputThroughTheCurve)
{
    const CurveCase& c = GetParam();
    wa::WaveShaperKernel kernel;
    // An empty curve is passed as nullptr with size 0, which the "no curve" case expects to pass
    // input through unchanged.
    kernel.setCurve(c.curve.empty() ? nullptr : c.curve.data(), c.curve.size());
    std::vector<float> out = shapeBlock(kernel, c.in);
    for (size_t i = 0; i < c.in.size(); ++i)
        EXPECT_NEAR(out[i], c.expected[i], 1e-6) << c.name << ", input " << c.in[i];
}

// Curve {-1, -0.5, 0.25, 1}: v = 1.5 (x + 1).
INSTANTIATE_TEST_SUITE_P(
    WaveShaper, WaveShaperCurve,
    ::testing::Values(
        CurveCase{"edges and beyond", {-1, -0.5f, 0.25f, 1}, {-1, -2, -1e9f, 1, 5, 1e9f}, {-1, -1, -1, 1, 1, 1}},
        CurveCase{"between points", {-1, -0.5f, 0.25f, 1}, {0, -0.5f, 0.9f}, {-0.125f, -0.625f, 0.8875f}},
        CurveCase{"middle of an odd curve is its centre point", {-1, 0.3f, 1}, {0}, {0.3f}},
        CurveCase{"two points draw a line up to the last", {-1, 1}, {-1, -0.5f, 0.999f, 1, 1.5f}, {-1, -0.5f, 0.999f, 1, 1}},
        CurveCase{"single value", {0.7f}, {-3, 0, 0.5f, 3}, {0.7f, 0.7f, 0.7f, 0.7f}},
        CurveCase{"NaN reads as the first point", {-0.8f, 0.1f, 0.9f}, {std::numeric_limits<float>::quiet_NaN()},
                  {-0.8f}},
        CurveCase{"no curve passes through", {}, {-3, 0.25f, 7}, {-3, 0.25f, 7}}),
    [](const ::testing::TestParamInfo<CurveCase>& info) { return identifier(info.param.name); });

// Only whole blocks are shaped; any trailing partial block stays zero.
std::vector<float> renderShaper(wa::WaveShaperKernel& kernel, const std::vector<float>& in)
{
    std::vector<float> out(in.size());
    for (size_t at = 0; at + kBlock <= in.size(); at += kBlock)
        kernel.process(in.data() + at, out.data() + at);
    return out;
}

// The frequency is in cycles per frame, so 1000.0 / 48000 is a 1 kHz tone at 48 kHz.
std::vector<float> sine(size_t frames, double cyclesPerFrame, double amplitude)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * kPi * cyclesPerFrame * static_cast<double>(i)));
    return x;
}

// Without a curve, oversampling only filters and delays: a 1 kHz tone comes
// out unchanged, late by the reported latency.
TEST(WaveShaper, OversamplingDelaysByItsLatency)
{
    using Oversample = wa::WaveShaperKernel::Oversample;
    // The reported latency must be 128 frames for twofold and 192 for fourfold oversampling, and
    // the output must equal the input shifted by exactly that.
    for (auto [mode, latency] : {std::pair{Oversample::X2, 128}, std::pair{Oversample::X4, 192}}) {
        wa::WaveShaperKernel kernel;
        kernel.setOversample(mode);
        EXPECT_EQ(kernel.latencyFrames(), latency);
        std::vector<float> in = sine(40 * kBlock, 1000.0 / 48000, 0.9);
        std::vector<float> out = renderShaper(kernel, in);
        double error = 0, power = 0;
        // The first 1024 frames are skipped, so the oversampling filters' start-up, and indices
        // before latency, do not count.
        for (size_t n = 1024; n < out.size(); ++n) {
            error += std::pow(out[n] - in[n - latency], 2);
            power += std::pow(in[n - latency], 2);
        }
        EXPECT_LT(10 * std::log10(error / power), -100) << latency;
    }
}

// Hard clipping a 7 kHz tone makes harmonics far above Nyquist; without
// oversampling they fold back as inharmonic tones. The tone sits exactly on
// DFT bin 597 of 4096 (coprime), so the only harmonics below Nyquist are bins
// 597 and 1791 and every other bin holds aliases.
double aliasPowerDb(wa::WaveShaperKernel::Oversample mode)
{
    constexpr int kSize = 4096;
    constexpr int kBin = 597;
    // A two-point curve maps [−1, 1] onto itself and clamps beyond it, so amplitude 4 clips hard.
    const std::vector<float> clipper = {-1, 1};  // identity inside [-1, 1], clamped outside
    wa::WaveShaperKernel kernel;
    kernel.setCurve(clipper.data(), clipper.size());
    kernel.setOversample(mode);
    // 597/4096 cycles per frame fits a whole number of cycles in 4096 frames, so each bin holds no
    // leakage. Three periods are rendered and only the last is analysed.
    std::vector<float> out = renderShaper(kernel, sine(3 * kSize, static_cast<double>(kBin) / kSize, 4.0));
    const float* period = out.data() + 2 * kSize;  // after every filter has settled

    std::vector<double> cosine(kSize), sineTable(kSize);
    for (int n = 0; n < kSize; ++n) {
        cosine[n] = std::cos(2 * kPi * n / kSize);
        sineTable[n] = std::sin(2 * kPi * n / kSize);
    }
    double harmonic = 0, alias = 0;
    // A direct DFT over bins 1 to 2047, leaving out DC and Nyquist.
    for (int k = 1; k < kSize / 2; ++k) {
        double re = 0, im = 0;
        for (int n = 0; n < kSize; ++n) {
            // Reducing k·n modulo the size indexes exact precomputed tables instead of evaluating
            // large angles.
            int phase = (k * n) % kSize;
            re += period[n] * cosine[phase];
            im -= period[n] * sineTable[phase];
        }
        // Bins 597 and 3 × 597 = 1791 are the only true harmonics below Nyquist; all other power
        // counts as alias.
        double power = re * re + im * im;
        (k == kBin || k == 3 * kBin ? harmonic : alias) += power;
    }
    return 10 * std::log10(alias / harmonic);
}

TEST(WaveShaper, OversamplingAttenuatesAliases)
{
    using Oversample = wa::WaveShaperKernel::Oversample;
    double none = aliasPowerDb(Oversample::None);
    double twice = aliasPowerDb(Oversample::X2);
    double fourTimes = aliasPowerDb(Oversample::X4);
    // Twofold oversampling must cut aliases at least 12 dB below plain clipping, and fourfold a
    // further 8 dB.
    EXPECT_GT(none, -30) << "the plain clipper should alias audibly";
    EXPECT_LT(twice, none - 12);
    EXPECT_LT(fourTimes, twice - 8);
}

TEST(WaveShaper, ReplacingTheCurveTakesEffectOnTheNextBlock)
{
    // The first curve is the identity on [−1, 1]; the second maps −1 to 1 and 1 to −1.
    std::vector<float> first = {-1, 1};
    std::vector<float> second = {1, -1};  // inverts
    wa::WaveShaperKernel kernel;
    kernel.setCurve(first.data(), first.size());
    EXPECT_NEAR(shapeBlock(kernel, {0.5f})[0], 0.5f, 1e-6);
    kernel.setCurve(second.data(), second.size());
    EXPECT_NEAR(shapeBlock(kernel, {0.5f})[0], -0.5f, 1e-6);
    // Clearing the curve must restore pass-through on the very next block.
    kernel.setCurve(nullptr, 0);
    EXPECT_NEAR(shapeBlock(kernel, {0.5f})[0], 0.5f, 1e-6);
}

}  // namespace
