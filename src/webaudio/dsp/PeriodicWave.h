#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace wa {

enum class OscillatorShape { Sine, Square, Sawtooth, Triangle };

// A waveform stored as a set of band-limited single-cycle tables, three per
// octave. Table r keeps the partials 1..floor(2^(-r/3) * tableSize/2); the
// oscillator picks the two tables around its fundamental and crossfades them,
// so no kept partial ever lies above Nyquist.
//
// Construction allocates and runs inverse FFTs: do it on the control thread.
// A built wave is immutable and may be read from any thread.
class PeriodicWave {
public:
    // Wave from Fourier coefficients: real[k] * cos(k t) + imag[k] * sin(k t)
    // for k = 1..count-1 (index 0, the DC term, is ignored). Unless
    // `disableNormalization`, every table is scaled by the one factor that
    // brings the peak of the full-band table to 1.
    PeriodicWave(double sampleRate, const float* real, const float* imag, size_t count,
                 bool disableNormalization);

    // The built-in shape for this sample rate, built on first use and shared
    // afterwards. Takes a lock and may allocate: control thread only.
    static std::shared_ptr<const PeriodicWave> basic(OscillatorShape shape, double sampleRate);

    // 2048 up to 24 kHz, 4096 up to 88.2 kHz, 16384 above.
    static size_t tableSizeFor(double sampleRate);

    size_t tableSize() const { return tableSize_; }
    unsigned rangeCount() const { return rangeCount_; }
    double sampleRate() const { return sampleRate_; }
    // Table entries advanced per frame for each hertz (kept in float, as the
    // increment derived from it must be to stay in step with the reference).
    float rateScale() const { return rateScale_; }
    // Highest partial kept in table `range`.
    unsigned partialCount(unsigned range) const;
    // tableSize() entries, then the first one again, so that an entry and the
    // one after it can be read together without wrapping. Ranges that hold
    // the same values share one table (all of a sine's do), so oscillators
    // at different pitches read the same memory. Two more entries before each
    // table and after it may be read (and ignored) by the vector kernels.
    const float* table(unsigned range) const
    {
        return tables_.data() + kGuard + stored_[range] * (tableSize_ + 1);
    }

    struct TablePair {
        const float* higher;  // more partials
        const float* lower;   // fewer partials; == higher when both hold the same values
        float lowerWeight;    // output = higher + lowerWeight * (lower - higher)
    };
    // Tables for a fundamental of |frequencyHz|.
    TablePair tablesFor(float frequencyHz) const;
    // Below this fundamental every pitch reads the first table alone (a
    // sine's do, up to where its one partial nears Nyquist): no table pair is
    // chosen there. 0 when no pitch does.
    float singleTableBelowHz() const { return singleTableBelowHz_; }

private:
    void build(const float* real, const float* imag, size_t count, bool disableNormalization);

    // Zeros before the first table and after the last (see WavetableRead).
    static constexpr size_t kGuard = 2;

    double sampleRate_;
    size_t tableSize_;
    unsigned rangeCount_;
    float rateScale_;
    float lowestFundamentalHz_;  // Nyquist / (tableSize/2): the fundamental that needs every partial
    std::vector<float> tables_;  // guard, rangeCount_ tables of tableSize_ + 1 floats back to back, guard
    // sameAsNext_[r]: table r holds the same values as table r + 1 (a sine's
    // tables all do), so a crossfade between them is a read of one.
    std::vector<bool> sameAsNext_;
    std::vector<unsigned> stored_;  // per range, the first range of its run of equal tables
    float singleTableBelowHz_ = 0.0f;
};

}  // namespace wa
