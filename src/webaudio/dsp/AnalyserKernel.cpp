/*
 * Keeps a mono history of the rendered signal and derives the time-domain and spectrum views an
 * analyser returns. write() on the render thread down-mixes each quantum into the atomic ring,
 * then publishes the new frame count with a release store. The getters load that count with
 * acquire and read the fftSize frames just before it. Frequency getters first run
 * updateSpectrumIfStale, which copies the window, applies the Blackman window, runs the cached
 * FFTW plan for the size and smooths the magnitudes in place. configure() sets the plan, window
 * and smoothing state for a size, and the constructor calls it with the default so a spectrum can
 * be computed at once.
 */
#include "webaudio/dsp/AnalyserKernel.h"

#include "webaudio/dsp/FftwPlanCache.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <mutex>

namespace wa {

namespace {

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// Plan index of a power-of-two size: 32 gives 0, 2048 gives 11 - 5 = 6, and 32768 gives 10, the
// last of the kSizeCount slots.
int sizeSlot(size_t size) { return std::countr_zero(size) - std::countr_zero(AnalyserKernel::kMinFftSize); }

uint8_t toByte(double scaled)
{
    // Catches negatives and NaN in one test, since every comparison with NaN is false.
    if (!(scaled > 0))
        return 0;  // also NaN
    if (scaled >= 255)
        return 255;
    // Truncates, so 127.9 gives 127.
    return static_cast<uint8_t>(scaled);
}

}  // namespace

AnalyserKernel::AnalyserKernel()
    : ring_(new std::atomic<float>[kRingFrames])
    , window_(kMaxFftSize)
    , magnitudes_(kMaxFftSize / 2)
{
    // Reads before any write see zeros, because the window then wraps into untouched slots.
    for (size_t i = 0; i < kRingFrames; ++i)
        ring_[i].store(0, std::memory_order_relaxed);
    fftIn_ = fftwf_alloc_real(kMaxFftSize);
    fftOut_ = reinterpret_cast<float*>(fftwf_alloc_complex(kMaxFftSize / 2 + 1));
    configure(kDefaultFftSize);
}

AnalyserKernel::~AnalyserKernel()
{
    {
        // Destroyed under the planner mutex because FFTW's planner calls must not run
        // concurrently.
        std::lock_guard lock(fftwPlannerMutex());
        for (fftwf_plan p : plans_)
            if (p)
                fftwf_destroy_plan(p);
    }
    fftwf_free(fftIn_);
    fftwf_free(fftOut_);
}

void AnalyserKernel::write(const float* const* in, int channelCount, size_t n)
{
    // Relaxed is enough here because only the render thread stores this counter.
    uint64_t start = framesWritten_.load(std::memory_order_relaxed);
    size_t pos = static_cast<size_t>(start & kRingMask);
    // The mask wraps a quantum that runs past the ring's end back to slot 0.
    auto put = [&](size_t i, float v) { ring_[(pos + i) & kRingMask].store(v, std::memory_order_relaxed); };

    switch (channelCount) {
    case 2:
        for (size_t i = 0; i < n; ++i)
            put(i, 0.5f * in[0][i] + 0.5f * in[1][i]);
        break;
    case 4:
        for (size_t i = 0; i < n; ++i)
            put(i, 0.25f * in[0][i] + 0.25f * in[1][i] + 0.25f * in[2][i] + 0.25f * in[3][i]);
        break;
    case 6: {
        // L, R, C, LFE, SL, SR; the LFE channel is dropped.
        const float side = std::sqrt(0.5f);
        for (size_t i = 0; i < n; ++i)
            put(i, side * in[0][i] + side * in[1][i] + in[2][i] + 0.5f * in[4][i] + 0.5f * in[5][i]);
        break;
    }
    default:
        for (size_t i = 0; i < n; ++i)
            put(i, in[0][i]);
        break;
    }
    // Release after the sample stores, so a reader that acquires this count also sees those
    // samples.
    framesWritten_.store(start + n, std::memory_order_release);
}

bool AnalyserKernel::setFftSize(size_t size)
{
    // has_single_bit also rejects 0 and sizes such as 48.
    if (size < kMinFftSize || size > kMaxFftSize || !std::has_single_bit(size))
        return false;
    // Keeping the same size keeps the smoothing history.
    if (size != fftSize_)
        configure(size);
    return true;
}

void AnalyserKernel::configure(size_t size)
{
    // The plan is made before fftSize_ changes, so the current size always has a plan.
    ensurePlan(size);
    fftSize_ = size;
    // a = 0.16 gives a0 = 0.42, a1 = 0.5 and a2 = 0.08, so window_[0] = 0.42 - 0.5 + 0.08 = 0.
    // Because x = i / size, the last sample stops short of the period's end.
    const double a = 0.16;
    const double a0 = 0.5 * (1 - a);
    const double a1 = 0.5;
    const double a2 = 0.5 * a;
    const double twoPi = 6.283185307179586476925;
    for (size_t i = 0; i < size; ++i) {
        double x = static_cast<double>(i) / static_cast<double>(size);
        window_[i] = static_cast<float>(a0 - a1 * std::cos(twoPi * x) + a2 * std::cos(2 * twoPi * x));
    }
    std::fill(magnitudes_.begin(), magnitudes_.end(), 0.0f);
    // Forces the next frequency call to recompute even if no frames arrive.
    haveSpectrum_ = false;
    silentSpectrum_ = false;
}

void AnalyserKernel::ensurePlan(size_t size)
{
    fftwf_plan& slot = plans_[sizeSlot(size)];
    // This check takes no lock because plans_ is only touched by the control thread.
    if (slot)
        return;
    std::lock_guard lock(fftwPlannerMutex());
    // FFTW_ESTIMATE plans without trial transforms, so the shared buffers are not overwritten.
    slot = fftwf_plan_dft_r2c_1d(static_cast<int>(size), fftIn_, reinterpret_cast<fftwf_complex*>(fftOut_),
                                 FFTW_ESTIMATE);
}

size_t AnalyserKernel::windowStart() const
{
    uint64_t end = framesWritten_.load(std::memory_order_acquire);
    // Unsigned wrap example: with end = 1000 and fftSize 2048, the start is 32768 - 1048 = 31720.
    return static_cast<size_t>((end - fftSize_) & kRingMask);
}

void AnalyserKernel::copyWindow(float* dst, size_t count) const
{
    size_t first = windowStart();
    for (size_t i = 0; i < count; ++i)
        dst[i] = ring_[(first + i) & kRingMask].load(std::memory_order_relaxed);
}

void AnalyserKernel::getFloatTimeDomainData(float* dst, size_t len) const
{
    copyWindow(dst, std::min(len, fftSize_));
}

void AnalyserKernel::getByteTimeDomainData(uint8_t* dst, size_t len) const
{
    size_t count = std::min(len, fftSize_);
    size_t first = windowStart();
    for (size_t i = 0; i < count; ++i) {
        float v = ring_[(first + i) & kRingMask].load(std::memory_order_relaxed);
        // Float arithmetic, as in the browser engines, so values just under a
        // step boundary round the same way.
        dst[i] = toByte(128 * (v + 1));
    }
}

void AnalyserKernel::updateSpectrumIfStale()
{
    uint64_t written = framesWritten_.load(std::memory_order_acquire);
    if (haveSpectrum_ && written == framesAtSpectrum_)
        return;
    haveSpectrum_ = true;
    framesAtSpectrum_ = written;

    const size_t n = fftSize_;
    copyWindow(fftIn_, n);
    // Clamped here because range checks belong to the node.
    const double tau = std::clamp(smoothing_, 0.0, 1.0);
    const size_t bins = n / 2;
    // Silence has no spectrum: every |X[k]| is 0 and the smoothing alone
    // moves the magnitudes, exactly as the transform would have. While
    // nothing sounds (most of a session) the transform is not run, and once
    // the magnitudes have died away nothing is done at all.
    if (std::all_of(fftIn_, fftIn_ + n, [](float v) { return v == 0.0f; })) {
        if (silentSpectrum_)
            return;
        bool allZero = true;
        for (size_t k = 0; k < bins; ++k) {
            // With tau = 0.8, each call scales a magnitude by 0.8 until it underflows to 0. With
            // tau = 1 it never decays.
            const float smoothed = static_cast<float>(tau * magnitudes_[k] + (1 - tau) * 0.0);
            magnitudes_[k] = std::isfinite(smoothed) ? smoothed : 0.0f;
            allZero = allZero && magnitudes_[k] == 0.0f;
        }
        silentSpectrum_ = allZero;
        return;
    }
    silentSpectrum_ = false;
    for (size_t i = 0; i < n; ++i)
        fftIn_[i] *= window_[i];
    auto* spectrum = reinterpret_cast<fftwf_complex*>(fftOut_);
    fftwf_execute_dft_r2c(plans_[sizeSlot(n)], fftIn_, spectrum);

    // Normalises by fftSize. Bins 0 to n/2 - 1 are read, and the Nyquist bin is ignored.
    const double scale = 1.0 / static_cast<double>(n);
    for (size_t k = 0; k < bins; ++k) {
        double magnitude = std::abs(std::complex<double>(spectrum[k][0], spectrum[k][1])) * scale;
        float smoothed = static_cast<float>(tau * magnitudes_[k] + (1 - tau) * magnitude);
        magnitudes_[k] = std::isfinite(smoothed) ? smoothed : 0.0f;
    }
}

void AnalyserKernel::getFloatFrequencyData(float* dst, size_t len)
{
    updateSpectrumIfStale();
    size_t count = std::min(len, frequencyBinCount());
    for (size_t k = 0; k < count; ++k)
        dst[k] = 20 * std::log10(magnitudes_[k]);
}

void AnalyserKernel::getByteFrequencyData(uint8_t* dst, size_t len)
{
    updateSpectrumIfStale();
    size_t count = std::min(len, frequencyBinCount());
    if (silentSpectrum_) {
        std::fill(dst, dst + count, uint8_t(0));  // -infinity dB, below any range
        return;
    }
    // Equal bounds use 1 to avoid dividing by zero.
    const double rangeScale = maxDb_ == minDb_ ? 1.0 : 1.0 / (maxDb_ - minDb_);
    for (size_t k = 0; k < count; ++k) {
        double db = 20 * std::log10(magnitudes_[k]);
        // For example, with -100 to -30 dB, a value of -65 dB gives 255 * 35 / 70 = 127.5, stored
        // as 127.
        dst[k] = toByte(255 * (db - minDb_) * rangeScale);
    }
}

}  // namespace wa
