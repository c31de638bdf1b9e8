#include "webaudio/dsp/CompressorKernel.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace wa {

namespace {

constexpr float kHalfPi = 1.57079632679489661923f;

// The reduction meter follows gain drops instantly and recovers with this
// time constant (seconds).
constexpr double kMeteringReleaseSeconds = 0.325;

// Time over which the detector recovers from a peak (seconds).
constexpr float kDetectorReleaseSeconds = 0.0025f;

// Adaptive release: the release time is release × f(x), where f passes through
// these fractions at x = 0, 1, 2, 3, i.e. at 12, 8, 4 and 0 dB of remaining
// gain change (deeper compression recovers faster).
constexpr float kReleaseZones[4] = {0.09f, 0.16f, 0.42f, 0.98f};

// Quartic a + b x + c x^2 + d x^3 + e x^4 through the four zone points: row r
// gives the weights of the four zone values in coefficient r. Taken as-is so
// the release curve is the same as in the browser engines.
constexpr float kReleaseFit[5][4] = {
    {0.9999999999999998f, 1.8432219684323923e-16f, -1.9373394351676423e-16f, 8.824516011816245e-18f},
    {-1.5788320352845888f, 2.3305837032074286f, -0.9141194204840429f, 0.1623677525612032f},
    {0.5334142869106424f, -1.272736789213631f, 0.9258856042207512f, -0.18656310191776226f},
    {0.08783463138207234f, -0.1694162967925622f, 0.08588057951595272f, -0.00429891410546283f},
    {-0.042416883008123074f, 0.1115693827987602f, -0.09764676325265872f, 0.028494263462021576f},
};

// dB change the release envelope makes per release-curve length.
constexpr float kReleaseSpacingDb = 5;

inline float toDb(float linear) { return 20 * std::log10(linear); }
inline float fromDb(float db) { return std::pow(10.0f, 0.05f * db); }

inline float finiteOr(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

inline float flushDenormal(float x) { return std::fabs(x) < FLT_MIN ? 0.0f : x; }

// The ring is written and read in at most two contiguous pieces, so the
// copies and the gain multiply run as plain loops.
template <size_t RingFrames>
void writeRing(float* ring, size_t at, const float* src, size_t frames)
{
    const size_t first = std::min(frames, RingFrames - at);
    std::memcpy(ring + at, src, first * sizeof(float));
    std::memcpy(ring, src + first, (frames - first) * sizeof(float));
}

template <size_t RingFrames>
void readRing(const float* ring, size_t at, const float* gain, float* dst, size_t frames)
{
    const size_t first = std::min(frames, RingFrames - at);
    for (size_t i = 0; i < first; ++i)
        dst[i] = ring[at + i] * gain[i];
    for (size_t i = first; i < frames; ++i)
        dst[i] = ring[i - first] * gain[i];
}

// Per-frame peaks across channels into peak[0, frames), zero past them;
// returns the largest. A whole division has a fixed count, which lets the
// loops run as vectors. Peaks are never NaN (max keeps the old value), so
// the four running maxima can be taken in any order.
template <size_t MaxFrames>
float peaksAcross(const float* const* in, int channelCount, size_t offset, float* peak, size_t frames = MaxFrames)
{
    std::fill(peak, peak + MaxFrames, 0.0f);
    for (int c = 0; c < channelCount; ++c) {
        const float* src = in[c] + offset;
        for (size_t i = 0; i < frames; ++i)
            peak[i] = std::max(peak[i], std::fabs(src[i]));
    }
    float lanes[4] = {};
    for (size_t i = 0; i < MaxFrames; i += 4)
        for (size_t j = 0; j < 4; ++j)
            lanes[j] = std::max(lanes[j], peak[i + j]);
    return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}

inline float envelopeStep(float g, float target, float rate)
{
    if (rate < 1)
        return g + (target - g) * rate;
    return std::min(1.0f, g * rate);
}

// The meter follows drops at once and recovers exponentially.
inline float meterStep(float meter, float gainDb, float releaseK)
{
    return gainDb < meter ? gainDb : meter + (gainDb - meter) * releaseK;
}

}  // namespace

// ---- static curve ----------------------------------------------------------

// Exponential knee: slope 1 at the threshold, bending towards the asymptote
// threshold + 1/k.
float CompressorKernel::Curve::knee(float x, float kk) const
{
    if (x < linearThreshold)
        return x;
    float e = static_cast<float>(std::exp(static_cast<double>(-kk * (x - linearThreshold))));
    return linearThreshold + (1 - e) / kk;
}

float CompressorKernel::Curve::apply(float x) const
{
    if (x < kneeEnd)
        return knee(x, k);
    float yDb = kneeEndOutputDb + slope * (toDb(x) - kneeEndDb);
    return fromDb(yDb);
}

// Finite-difference slope of the knee in dB per dB at x.
float CompressorKernel::Curve::slopeAt(float x, float kk) const
{
    if (x < linearThreshold)
        return 1;
    float x2 = static_cast<float>(x * 1.001);
    float xDb = toDb(x);
    float x2Db = toDb(x2);
    float yDb = toDb(knee(x, kk));
    float y2Db = toDb(knee(x2, kk));
    return (y2Db - yDb) / (x2Db - xDb);
}

// Bisects k on a log scale so that the knee's slope at its end is 1/ratio and
// the curve carries on smoothly into the constant-ratio part.
float CompressorKernel::Curve::solveK(float desiredSlope) const
{
    float x = fromDb(thresholdDb + kneeDb);
    float lo = 0.1f;
    float hi = 10000;
    float kk = 5;
    for (int i = 0; i < 15; ++i) {
        if (slopeAt(x, kk) < desiredSlope)
            hi = kk;
        else
            lo = kk;
        kk = std::sqrt(lo * hi);
    }
    return kk;
}

bool CompressorKernel::Curve::update(float thresholdDbIn, float kneeDbIn, float ratioIn)
{
    if (thresholdDbIn == thresholdDb && kneeDbIn == kneeDb && ratioIn == ratio)
        return false;
    thresholdDb = thresholdDbIn;
    kneeDb = kneeDbIn;
    ratio = ratioIn;
    linearThreshold = fromDb(thresholdDb);
    slope = 1 / ratio;
    k = solveK(slope);
    kneeEndDb = thresholdDb + kneeDb;
    kneeEnd = fromDb(kneeEndDb);
    kneeEndOutputDb = toDb(knee(kneeEnd, k));
    return true;
}

// ---- kernel ----------------------------------------------------------------

CompressorKernel::CompressorKernel(float sampleRate, int maxChannels)
    : sampleRate_(sampleRate)
    , maxChannels_(std::max(1, maxChannels))
    , delay_(new float[static_cast<size_t>(std::max(1, maxChannels)) * kDelayFrames])
{
    // Frames are truncated from a float product, as the browser engines do.
    auto frames = static_cast<size_t>(static_cast<float>(kPreDelaySeconds) * sampleRate);
    preDelayFrames_ = std::min(frames, kMaxPreDelayFrames);
    meteringReleaseK_ =
        static_cast<float>(1 - std::exp(-1 / (static_cast<double>(sampleRate) * kMeteringReleaseSeconds)));
    detectorReleaseFrames_ = kDetectorReleaseSeconds * sampleRate;
    // Below the threshold the attenuation is 1 and its dB floor of 2 sets the rate.
    quietDetectorRate_ = fromDb(2 / detectorReleaseFrames_) - 1;
    reset();
}

void CompressorKernel::reset()
{
    std::memset(delay_.get(), 0, sizeof(float) * static_cast<size_t>(maxChannels_) * kDelayFrames);
    delayRead_ = 0;
    delayWrite_ = preDelayFrames_;
    detectorAverage_ = 0;
    compressorGain_ = 1;
    maxAttackDiffDb_ = -1;
    meteringGainDb_ = 0;
}

double CompressorKernel::tailTimeSeconds() { return 5 * kMeteringReleaseSeconds; }

void CompressorKernel::process(const float* const* in, float* const* out, int channelCount, size_t n,
                               float thresholdDb, float kneeDb, float ratio, float attackS, float releaseS)
{
    assert(channelCount >= 1 && channelCount <= maxChannels_);

    // Nominal ranges of the node's parameters.
    thresholdDb = std::clamp(thresholdDb, -100.0f, 0.0f);
    kneeDb = std::clamp(kneeDb, 0.0f, 40.0f);
    ratio = std::clamp(ratio, 1.0f, 20.0f);
    attackS = std::clamp(attackS, 0.0f, 1.0f);
    releaseS = std::clamp(releaseS, 0.0f, 1.0f);

    if (curve_.update(thresholdDb, kneeDb, ratio))
        makeupGain_ = std::pow(1 / curve_.apply(1), 0.6f);

    float attackFrames = std::max(0.001f, attackS) * sampleRate_;

    float releaseFrames = sampleRate_ * releaseS;
    float zone[4];
    for (int j = 0; j < 4; ++j)
        zone[j] = releaseFrames * kReleaseZones[j];
    float releasePoly[5];
    for (int r = 0; r < 5; ++r)
        releasePoly[r] = kReleaseFit[r][0] * zone[0] + kReleaseFit[r][1] * zone[1] +
                         kReleaseFit[r][2] * zone[2] + kReleaseFit[r][3] * zone[3];

    for (size_t offset = 0; offset < n; offset += kDivisionFrames) {
        size_t frames = std::min(kDivisionFrames, n - offset);
        runDivision(in, out, channelCount, offset, frames, attackFrames, releasePoly);
    }
}

// A settled envelope repeats its gain frame after frame; the sine and the
// logarithm are computed again only when it moves.
void CompressorKernel::warpGain(float g)
{
    if (g != warpedFrom_) {
        warpedFrom_ = g;
        warped_ = static_cast<float>(std::sin(static_cast<double>(kHalfPi * g)));
        warpedDb_ = toDb(warped_);
    }
}

// Detector: falls to the curve's attenuation at once, recovers at a rate set
// by how deep that attenuation is. Only its value at the end of the division
// feeds the envelope.
float CompressorKernel::runDetector(const float* peak, size_t frames, float loudest) const
{
    float detector = detectorAverage_;
    if (loudest < curve_.linearThreshold || loudest <= 0.0001f) {
        // Below the curve throughout: the detector rises towards 1 at the
        // quiet rate, and rests once a step no longer moves it.
        for (size_t i = 0; i < frames; ++i) {
            const float rate = 1 > detector ? quietDetectorRate_ : 1;
            const float next = finiteOr(std::min(1.0f, detector + (1 - detector) * rate), 1);
            if (next == detector)
                break;
            detector = next;
        }
        return detector;
    }
    for (size_t i = 0; i < frames; ++i) {
        const float x = peak[i];
        float attenuation = 1;
        float rate;
        if (x < curve_.linearThreshold || x <= 0.0001f) {
            rate = 1 > detector ? quietDetectorRate_ : 1;
        } else {
            attenuation = curve_.apply(x) / x;
            if (attenuation > detector) {
                float attenuationDb = std::max(2.0f, -toDb(attenuation));
                rate = fromDb(attenuationDb / detectorReleaseFrames_) - 1;
            } else {
                rate = 1;
            }
        }
        detector += (attenuation - detector) * rate;
        detector = finiteOr(std::min(1.0f, detector), 1);
    }
    return detector;
}

void CompressorKernel::runDivision(const float* const* in, float* const* out, int channelCount,
                                   size_t offset, size_t frames, float attackFrames,
                                   const float releasePoly[5])
{
    // Envelope rate for this division, from how far the gain is from where the
    // detector wants it. The sin() warp below is pre-compensated here.
    detectorAverage_ = finiteOr(detectorAverage_, 1);
    float target = std::asin(detectorAverage_) / kHalfPi;
    bool releasing = target > compressorGain_;
    float diffDb;
    if (target == 0)
        diffDb = releasing ? -1 : 1;
    else
        diffDb = toDb(compressorGain_ / target);

    float envelopeRate;
    if (releasing) {
        maxAttackDiffDb_ = -1;
        diffDb = finiteOr(diffDb, -1);
        float x = 0.25f * (std::clamp(diffDb, -12.0f, 0.0f) + 12);
        float x2 = x * x;
        float releaseCurveFrames = releasePoly[0] + releasePoly[1] * x + releasePoly[2] * x2 +
                                   releasePoly[3] * x2 * x + releasePoly[4] * x2 * x2;
        envelopeRate = fromDb(kReleaseSpacingDb / releaseCurveFrames);
    } else {
        diffDb = finiteOr(diffDb, 1);
        if (maxAttackDiffDb_ == -1 || maxAttackDiffDb_ < diffDb)
            maxAttackDiffDb_ = diffDb;
        float effectiveDiffDb = std::max(0.5f, maxAttackDiffDb_);
        envelopeRate = 1 - std::pow(0.25f / effectiveDiffDb, 1 / attackFrames);
    }

    // Look-ahead: the detector sees the undelayed input; the output is the
    // delayed copy. A division is written whole before it is read, which the
    // ring size allows.
    for (int c = 0; c < channelCount; ++c)
        writeRing<kDelayFrames>(delay_.get() + static_cast<size_t>(c) * kDelayFrames, delayWrite_, in[c] + offset,
                                frames);
    float peak[kDivisionFrames];
    const float loudest = frames == kDivisionFrames ? peaksAcross<kDivisionFrames>(in, channelCount, offset, peak)
                                                    : peaksAcross<kDivisionFrames>(in, channelCount, offset, peak, frames);

    const float detector = runDetector(peak, frames, loudest);

    // Compressor gain per frame, sin-warped, metered and applied. Each step
    // of the envelope and of the meter depends only on the value before it,
    // so a step that leaves its value unchanged repeats for the rest of the
    // division.
    float gain[kDivisionFrames];
    float g = compressorGain_;
    float meter = meteringGainDb_;
    size_t i = 0;
    while (i < frames) {
        const float before = g;
        g = envelopeStep(g, target, envelopeRate);
        warpGain(g);
        gain[i] = makeupGain_ * warped_;
        meter = meterStep(meter, warpedDb_, meteringReleaseK_);
        ++i;
        if (g == before)
            break;
    }
    if (i < frames) {
        for (size_t j = i; j < frames; ++j) {
            const float next = meterStep(meter, warpedDb_, meteringReleaseK_);
            if (next == meter)
                break;
            meter = next;
        }
        std::fill(gain + i, gain + frames, gain[i - 1]);
    }

    for (int c = 0; c < channelCount; ++c)
        readRing<kDelayFrames>(delay_.get() + static_cast<size_t>(c) * kDelayFrames, delayRead_, gain, out[c] + offset, frames);

    delayRead_ = (delayRead_ + frames) & kDelayMask;
    delayWrite_ = (delayWrite_ + frames) & kDelayMask;
    detectorAverage_ = flushDenormal(detector);
    compressorGain_ = flushDenormal(g);
    meteringGainDb_ = meter;
}

}  // namespace wa
