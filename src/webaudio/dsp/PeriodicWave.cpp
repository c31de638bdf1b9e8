/*
 * Builds a wave's band-limited tables from Fourier coefficients and picks the pair of tables to
 * read for a fundamental. The constructor sets the size and rate constants. build() fills each
 * range with one inverse real FFT of its kept partials and scales all of them by one factor from
 * the first table. It then lets equal neighbouring tables share storage and bisects, through
 * tablesFor, for the single-table bound. basic() builds each built-in shape once per shape and
 * sample rate and shares it.
 */
#include "webaudio/dsp/PeriodicWave.h"

#include "webaudio/dsp/FftwPlanCache.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <utility>

namespace wa {

namespace {

constexpr unsigned kRangesPerOctave = 3;
constexpr float kCentsPerRange = 1200.0f / kRangesPerOctave;

// Sine coefficient of partial n (n >= 1) of a built-in shape; the cosine
// coefficients are all zero since every shape is odd with a rising start.
double basicSineCoefficient(OscillatorShape shape, unsigned n)
{
    const double pi = std::numbers::pi;
    const bool odd = (n & 1) != 0;
    switch (shape) {
    case OscillatorShape::Sine:
        return n == 1 ? 1.0 : 0.0;
    case OscillatorShape::Square:
        return odd ? 4.0 / (n * pi) : 0.0;
    case OscillatorShape::Sawtooth:
        return (odd ? 2.0 : -2.0) / (n * pi);
    case OscillatorShape::Triangle: {
        if (!odd)
            return 0.0;
        // Signs alternate over the odd partials: n = 1 gives +, n = 3 gives -, n = 5 gives +.
        const double sign = ((n - 1) / 2) % 2 == 0 ? 1.0 : -1.0;
        return sign * 8.0 / (pi * pi * double(n) * double(n));
    }
    }
    return 0.0;
}

}  // namespace

size_t PeriodicWave::tableSizeFor(double sampleRate)
{
    if (sampleRate <= 24000)
        return 2048;
    if (sampleRate <= 88200)
        return 4096;
    return 16384;
}

PeriodicWave::PeriodicWave(double sampleRate, const float* real, const float* imag, size_t count,
                           bool disableNormalization)
    : sampleRate_(sampleRate)
    , tableSize_(tableSizeFor(sampleRate))
{
    const float rate = float(sampleRate);
    rateScale_ = float(tableSize_) / rate;
    // At 48 kHz the table size is 4096, so this is 0.5 * 48000 / 2048 = 11.71875 Hz.
    lowestFundamentalHz_ = 0.5f * rate / float(tableSize_ / 2);
    // ceil(3 * log2(4096)) = 36 ranges at 48 kHz; 33 for 2048 entries, 42 for 16384.
    rangeCount_ = unsigned(std::ceil(kRangesPerOctave * std::log2(double(tableSize_))));
    build(real, imag, count, disableNormalization);
}

unsigned PeriodicWave::partialCount(unsigned range) const
{
    // Single-precision steps, so that every range is cut at the same partial
    // as in the browser engines.
    const float centsCulled = float(range) * kCentsPerRange;
    const float keptFraction = float(std::pow(2.0, double(-centsCulled / 1200.0f)));
    // With 4096 entries, range 0 keeps 2048 partials, and range 3 (1200 cents) keeps 2048 * 0.5 =
    // 1024.
    return unsigned(keptFraction * float(tableSize_ / 2));
}

void PeriodicWave::build(const float* real, const float* imag, size_t count, bool disableNormalization)
{
    const size_t n = tableSize_;
    const size_t half = n / 2;
    tables_.assign(kGuard + rangeCount_ * (n + 1) + kGuard, 0.0f);

    float* samples = fftwf_alloc_real(n);
    fftwf_complex* bins = fftwf_alloc_complex(half + 1);
    fftwf_plan plan;
    {
        // FFTW's planner is not thread-safe, so plan creation and destruction take the shared
        // planner lock; executing a plan needs none.
        std::lock_guard lock(fftwPlannerMutex());
        plan = fftwf_plan_dft_c2r_1d(int(n), bins, samples, FFTW_ESTIMATE);
    }

    // The unnormalised inverse transform sums X[k] e^{+ikt} over the whole
    // Hermitian-symmetric bins, so X[k] = (a - i b) / 2 yields a cos(kt) + b sin(kt).
    const size_t usable = std::min(count, half);
    float scale = 1.0f;
    for (unsigned range = 0; range < rangeCount_; ++range) {
        // k runs up to kept - 1, so a range's partials stop at partialCount(range), at count - 1
        // and at half - 1; the Nyquist bin stays zero.
        const size_t kept = std::min<size_t>(usable, size_t(partialCount(range)) + 1);
        // A complex-to-real execute may overwrite its input, so every range clears all bins, DC
        // and Nyquist included, before filling its own.
        std::fill(bins[0], bins[0] + 2 * (half + 1), 0.0f);
        for (size_t k = 1; k < kept; ++k) {
            bins[k][0] = 0.5f * real[k];
            bins[k][1] = -0.5f * imag[k];
        }
        fftwf_execute(plan);

        // The factor comes from the full-band table only and is then applied to every range; an
        // all-zero table leaves it at 1.
        if (range == 0 && !disableNormalization) {
            float peak = 0.0f;
            for (size_t i = 0; i < n; ++i)
                peak = std::max(peak, std::fabs(samples[i]));
            if (peak > 0.0f)
                scale = 1.0f / peak;
        }
        float* table = tables_.data() + kGuard + range * (n + 1);
        for (size_t i = 0; i < n; ++i)
            table[i] = samples[i] * scale;
        table[n] = table[0];
    }

    stored_.resize(rangeCount_);
    for (unsigned range = 0; range < rangeCount_; ++range)
        stored_[range] = range;
    sameAsNext_.assign(rangeCount_, false);
    for (unsigned range = 0; range + 1 < rangeCount_; ++range) {
        // Only neighbours are compared; stored_ of a run points at its first range, so table()
        // returns the same memory for all of them.
        sameAsNext_[range] = std::equal(table(range), table(range) + n, table(range + 1));
        if (sameAsNext_[range])
            stored_[range + 1] = stored_[range];
    }
    // The pair chosen moves up with pitch, so the pitches that read only the
    // first table lie below one bound, found by bisection.
    const auto alone = [this](float hz) {
        const TablePair p = tablesFor(hz);
        return p.higher == table(0) && p.lower == table(0);
    };
    float below = 0.0f, above = float(0.5 * sampleRate_);
    // If even 0 Hz reads a pair, the bound is 0; if Nyquist still reads table 0 alone, the bound
    // is Nyquist; otherwise 48 halvings narrow it down.
    if (!alone(below)) {
        above = 0.0f;
    } else if (alone(above)) {
        below = above;
    } else {
        for (int step = 0; step < 48; ++step) {
            const float mid = 0.5f * (below + above);
            (alone(mid) ? below : above) = mid;
        }
    }
    singleTableBelowHz_ = below;

    {
        std::lock_guard lock(fftwPlannerMutex());
        fftwf_destroy_plan(plan);
    }
    fftwf_free(bins);
    fftwf_free(samples);
}

PeriodicWave::TablePair PeriodicWave::tablesFor(float frequencyHz) const
{
    // Single precision throughout, so tables switch where the browsers switch.
    const float f = std::fabs(frequencyHz);
    // 0 Hz becomes a ratio of 0.5, that is -1200 cents and pitchRange -2, which is clamped to
    // range 0.
    const float ratio = f > 0.0f ? f / lowestFundamentalHz_ : 0.5f;
    const float centsAboveLowest = std::log2(ratio) * 1200.0f;
    // One range up, so partials are dropped just before they would alias.
    float pitchRange = 1.0f + centsAboveLowest / kCentsPerRange;
    pitchRange = std::clamp(pitchRange, 0.0f, float(rangeCount_ - 1));
    const unsigned higher = unsigned(pitchRange);
    const unsigned lower = sameAsNext_[higher] ? higher : std::min(higher + 1, rangeCount_ - 1);
    return {table(higher), table(lower), pitchRange - float(higher)};
}

std::shared_ptr<const PeriodicWave> PeriodicWave::basic(OscillatorShape shape, double sampleRate)
{
    static std::mutex cacheMutex;
    static std::map<std::pair<OscillatorShape, double>, std::shared_ptr<const PeriodicWave>> cache;

    std::lock_guard lock(cacheMutex);
    // operator[] inserts an empty slot on the first lookup, which is filled below while the lock
    // is still held.
    auto& slot = cache[{shape, sampleRate}];
    if (!slot) {
        const size_t count = tableSizeFor(sampleRate) / 2;
        std::vector<float> real(count, 0.0f);
        std::vector<float> imag(count, 0.0f);
        for (unsigned k = 1; k < count; ++k)
            imag[k] = float(basicSineCoefficient(shape, k));
        slot = std::make_shared<const PeriodicWave>(sampleRate, real.data(), imag.data(), count, false);
    }
    return slot;
}

}  // namespace wa
