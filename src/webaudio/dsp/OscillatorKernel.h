#pragma once

#include <cstddef>

namespace wa {

class PeriodicWave;

// Reads a PeriodicWave at a given fundamental: one OscillatorNode channel.
//
// The phase is a read position in table entries (double), starting at 0 and
// advancing by frequency * tableSize / sampleRate per frame. Each output frame
// interpolates linearly inside the two tables chosen for the frequency and
// then crossfades between them. Frequencies are held within +-Nyquist (NaN
// reads as +Nyquist); at Nyquist every partial is culled, so those frames are
// silent. Negative frequencies run the phase backwards.
// What happens to an oscillator's frames on their way out: multiplied by a
// gain per frame (perFrame) or by one scale, and written or added to what
// the output holds (see WavetableRead).
struct FrameGain {
    const float* perFrame = nullptr;
    float scale = 1.0f;
    bool add = false;
};

class OscillatorKernel {
public:
    // Not owned; must outlive its use here. nullptr renders silence.
    void setWave(const PeriodicWave* wave) { wave_ = wave; }
    const PeriodicWave* wave() const { return wave_; }

    void reset() { readIndex_ = 0.0; }
    // Read position in table entries, in [0, tableSize).
    double readIndex() const { return readIndex_; }

    // Each of these applies `gain` to the frames in the read's own pass.
    //
    // frequencyHz[i]: the frequency of frame i, detune already applied.
    void process(const float* frequencyHz, float* out, size_t n, const FrameGain& gain = {});
    // One frequency for all n frames; the table pair is chosen once.
    void processConstant(float frequencyHz, float* out, size_t n, const FrameGain& gain = {});
    // Frame i at (f ? f[i] : f0) detuned by cents[i] (none when null), the
    // frequencies computed in the same pass as the read, for a wave whose
    // pitches read one table (see PeriodicWave::singleTableBelowHz).
    // Otherwise, or where a frame goes above that, false is returned, the
    // position is left where it was, and the frequencies go through process().
    // Up to 128 frames, what it returns false for is left untouched (so
    // `gain` may add); a longer read that adds goes through process().
    bool processInOnePass(const float* f, float f0, const float* cents, float* out, size_t n,
                          const FrameGain& gain = {});

private:
    const PeriodicWave* wave_ = nullptr;
    double readIndex_ = 0.0;
};

}  // namespace wa
