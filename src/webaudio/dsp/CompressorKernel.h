#pragma once

#include <cstddef>
#include <limits>
#include <memory>

namespace wa {

// Stereo-linked peak compressor behind DynamicsCompressorNode.
//
// The detector runs on max |x| across channels of the undelayed input, the
// audio itself passes through a fixed 6 ms look-ahead delay, and one gain is
// applied to every channel. The envelope rate is chosen once per 32 frames.
// The static curve is linear up to the threshold, an exponential knee over
// `kneeDb`, then a constant `ratio`; a makeup gain of (1 / curve(1))^0.6 is
// applied to the compressed signal.
//
// After construction or reset() the detector starts at zero, as in the
// browser engines: the gain starts about 14 dB low and recovers over roughly
// 0.25 s, and `reduction` shows that dip fading with its 0.325 s time constant.
class CompressorKernel {
public:
    static constexpr double kPreDelaySeconds = 0.006;

    // Allocates the delay lines; process() never allocates.
    CompressorKernel(float sampleRate, int maxChannels);

    void reset();

    // in/out: channelCount planes of n frames (channelCount <= maxChannels).
    // Parameters are held for the whole call; the node passes its k-rate
    // values once per render quantum. `in` and `out` may be the same planes.
    void process(const float* const* in, float* const* out, int channelCount, size_t n,
                 float thresholdDb, float kneeDb, float ratio, float attackS, float releaseS);

    // Gain reduction in dB (<= 0) as metered at the end of the last process().
    float reductionDb() const { return meteringGainDb_; }

    // Output lags input by this many frames.
    size_t latencyFrames() const { return preDelayFrames_; }

    // Time the metered reduction needs after the input stops to settle back
    // near 0 dB; the node keeps processing this long.
    static double tailTimeSeconds();

private:
    // Static transfer curve (threshold, knee, ratio) on linear peak values.
    struct Curve {
        // NaN until the first update(), so that one always computes.
        float thresholdDb = std::numeric_limits<float>::quiet_NaN();
        float kneeDb = 0;
        float ratio = 1;
        float slope = 1;             // 1 / ratio, above the knee in dB terms
        float linearThreshold = 1;
        float kneeEnd = 1;           // linear input where the constant-ratio part starts
        float kneeEndDb = 0;
        float kneeEndOutputDb = 0;
        float k = 1;                 // knee exponent, solved so the knee slope meets 1/ratio

        // Recomputes only when a setting changed; returns whether it did.
        bool update(float thresholdDbIn, float kneeDbIn, float ratioIn);
        float knee(float x, float kk) const;
        float apply(float x) const;
        float slopeAt(float x, float kk) const;
        float solveK(float desiredSlope) const;
    };

    // The look-ahead is capped at kMaxPreDelayFrames; the ring has room for
    // that plus one division, so a division can be written before it is read.
    static constexpr size_t kMaxPreDelayFrames = 1023;
    static constexpr size_t kDelayFrames = 2048;
    static constexpr size_t kDelayMask = kDelayFrames - 1;
    static constexpr size_t kDivisionFrames = 32;

    void runDivision(const float* const* in, float* const* out, int channelCount,
                     size_t offset, size_t frames, float attackFrames, const float releasePoly[5]);
    // The detector after one division of per-frame peaks; `loudest` is their maximum.
    float runDetector(const float* peak, size_t frames, float loudest) const;
    // Brings warped_ and warpedDb_ up to date for envelope value g.
    void warpGain(float g);

    float sampleRate_;
    int maxChannels_;
    size_t preDelayFrames_;
    float meteringReleaseK_;
    float detectorReleaseFrames_;
    float quietDetectorRate_;  // detector release rate when the input is below threshold

    Curve curve_;
    float makeupGain_ = 1;

    std::unique_ptr<float[]> delay_;  // maxChannels_ rings of kDelayFrames
    size_t delayRead_ = 0;
    size_t delayWrite_ = 0;

    float detectorAverage_ = 0;
    float compressorGain_ = 1;
    float maxAttackDiffDb_ = -1;  // -1: not attacking
    float warpedFrom_ = -1;  // the envelope value warped_ and warpedDb_ were computed for
    float warped_ = 0;
    float warpedDb_ = 0;
    float meteringGainDb_ = 0;
};

}  // namespace wa
