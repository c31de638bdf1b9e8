#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct fftwf_plan_s;  // FFTW's plan type, kept out of this header

namespace wa {

// Data behind AnalyserNode: a mono history of the rendered signal and the
// windowed, smoothed spectrum of its most recent fftSize frames.
//
// Threads: write() belongs to the render thread; everything else belongs to
// one control thread. The two share only the ring and its frame counter, with
// no lock. The writer stores a quantum into the ring, then publishes the new
// frame count (release); a reader loads the count (acquire) and copies the
// fftSize frames before it. Every ring slot is an atomic float and every index
// is reduced modulo the ring size, so a read never faults, never reads out of
// bounds and never sees a torn sample. What a reader can see: if the render
// thread writes more than (kRingFrames - fftSize) further frames while one
// copy is in progress, the oldest frames of that copy are replaced by newer
// ones. With fftSize = 32768 that happens whenever a quantum lands during the
// copy; at 16384 or below it needs hundreds of milliseconds of audio to be
// rendered during one copy.
class AnalyserKernel {
public:
    static constexpr size_t kRingFrames = 32768;
    static constexpr size_t kMinFftSize = 32;
    static constexpr size_t kMaxFftSize = 32768;
    static constexpr size_t kDefaultFftSize = 2048;
    static constexpr double kDefaultSmoothingTimeConstant = 0.8;
    static constexpr double kDefaultMinDecibels = -100;
    static constexpr double kDefaultMaxDecibels = -30;

    // Allocates the ring, the FFT buffers and the plan for the default size.
    AnalyserKernel();
    ~AnalyserKernel();
    AnalyserKernel(const AnalyserKernel&) = delete;
    AnalyserKernel& operator=(const AnalyserKernel&) = delete;

    // ---- render thread ----

    // Down-mixes channelCount planes of n frames to mono (speaker rules for 1,
    // 2, 4 and 6 channels, otherwise channel 0) and appends them to the ring.
    void write(const float* const* in, int channelCount, size_t n);

    // ---- control thread ----

    // Accepts powers of two in [kMinFftSize, kMaxFftSize]; returns false and
    // changes nothing otherwise. A new size starts the smoothing from zero.
    // Plans the FFT the first time a size is used (under fftwPlannerMutex()).
    bool setFftSize(size_t size);
    size_t fftSize() const { return fftSize_; }
    size_t frequencyBinCount() const { return fftSize_ / 2; }

    // Range checks (0..1, min < max) are the node's; smoothing is clamped here.
    void setSmoothingTimeConstant(double tau) { smoothing_ = tau; }
    double smoothingTimeConstant() const { return smoothing_; }
    void setDecibelRange(double minDb, double maxDb)
    {
        minDb_ = minDb;
        maxDb_ = maxDb;
    }
    double minDecibels() const { return minDb_; }
    double maxDecibels() const { return maxDb_; }

    // Fill min(len, fftSize) entries from the latest fftSize frames, oldest
    // first (a shorter array gets the oldest part).
    void getFloatTimeDomainData(float* dst, size_t len) const;
    void getByteTimeDomainData(uint8_t* dst, size_t len) const;

    // Fill min(len, frequencyBinCount) bins. The spectrum is recomputed (and
    // smoothed once more) only if frames were rendered since the previous
    // spectrum was computed, or if none has been computed for this fftSize;
    // otherwise the previous spectrum is returned again.
    void getFloatFrequencyData(float* dst, size_t len);
    void getByteFrequencyData(uint8_t* dst, size_t len);

private:
    static constexpr size_t kRingMask = kRingFrames - 1;
    static constexpr int kSizeCount = 11;  // 2^5 .. 2^15

    // Ring index of the oldest of the latest fftSize frames.
    size_t windowStart() const;
    // Copies the first `count` of the latest fftSize frames.
    void copyWindow(float* dst, size_t count) const;
    void configure(size_t size);
    void updateSpectrumIfStale();
    void ensurePlan(size_t size);

    std::unique_ptr<std::atomic<float>[]> ring_;
    std::atomic<uint64_t> framesWritten_{0};

    size_t fftSize_ = kDefaultFftSize;
    double smoothing_ = kDefaultSmoothingTimeConstant;
    double minDb_ = kDefaultMinDecibels;
    double maxDb_ = kDefaultMaxDecibels;

    float* fftIn_ = nullptr;   // FFTW-allocated, kMaxFftSize floats
    float* fftOut_ = nullptr;  // FFTW-allocated, kMaxFftSize / 2 + 1 interleaved complex
    std::array<fftwf_plan_s*, kSizeCount> plans_{};  // one per size, made on first use
    std::vector<float> window_;       // Blackman window for fftSize_
    std::vector<float> magnitudes_;   // smoothed |X[k]| / fftSize, frequencyBinCount entries
    bool haveSpectrum_ = false;
    bool silentSpectrum_ = false;  // every magnitude is exactly 0
    uint64_t framesAtSpectrum_ = 0;
};

}  // namespace wa
