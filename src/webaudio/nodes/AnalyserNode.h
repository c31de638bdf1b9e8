#pragma once

#include <cstddef>
#include <cstdint>

#include "webaudio/AudioNode.h"
#include "webaudio/dsp/AnalyserKernel.h"

namespace wa {

// Passes its input through unchanged and keeps what went by for inspection:
// the latest fftSize frames (down-mixed to mono) and their smoothed spectrum.
// Everything but process() belongs to one control thread.
class AnalyserNode final : public AudioNode {
public:
    explicit AnalyserNode(BaseAudioContext& context);

    size_t fftSize() const { return kernel_.fftSize(); }
    // A power of two from 32 to 32768.
    Result setFftSize(size_t size);
    size_t frequencyBinCount() const { return kernel_.frequencyBinCount(); }

    double smoothingTimeConstant() const { return kernel_.smoothingTimeConstant(); }
    // 0 (no smoothing) to 1.
    Result setSmoothingTimeConstant(double tau);

    // The decibel range the byte spectrum maps onto 0..255; min < max.
    double minDecibels() const { return kernel_.minDecibels(); }
    double maxDecibels() const { return kernel_.maxDecibels(); }
    Result setMinDecibels(double minDb);
    Result setMaxDecibels(double maxDb);
    // Both ends at once, for a range that does not overlap the current one.
    Result setDecibelRange(double minDb, double maxDb);

    // Each fills min(len, frequencyBinCount) bins; the spectrum is taken
    // afresh (and smoothed once more) only if audio was rendered since the
    // last call.
    void getFloatFrequencyData(float* dst, size_t len) { kernel_.getFloatFrequencyData(dst, len); }
    void getByteFrequencyData(uint8_t* dst, size_t len) { kernel_.getByteFrequencyData(dst, len); }
    // Each fills min(len, fftSize) frames, oldest first.
    void getFloatTimeDomainData(float* dst, size_t len) const { kernel_.getFloatTimeDomainData(dst, len); }
    void getByteTimeDomainData(uint8_t* dst, size_t len) const { kernel_.getByteTimeDomainData(dst, len); }

    void process(const RenderQuantum& q) override;

private:
    AnalyserKernel kernel_;
};

}  // namespace wa
