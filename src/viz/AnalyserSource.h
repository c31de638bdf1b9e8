#pragma once

#include "audio/FrequencyBands.h"

#include <cstdint>
#include <vector>

namespace lido {
class AudioEngine;
}

namespace lido::viz {

// Where the visualizer takes the sound from: the audio engine's analyser in
// the application, fixed data in tests and benchmarks.
class AnalyserSource {
public:
    virtual ~AnalyserSource() = default;
    virtual FrequencyBands frequencyBands() = 0;
    // One byte per sample, 128 for zero; empty when there is no analyser.
    virtual std::vector<uint8_t> timeDomainData() = 0;
    // One byte per frequency bin; empty when there is no analyser.
    virtual std::vector<uint8_t> frequencyData() = 0;
};

class EngineAnalyser final : public AnalyserSource {
public:
    explicit EngineAnalyser(AudioEngine& engine) : engine_(engine) {}
    FrequencyBands frequencyBands() override;
    std::vector<uint8_t> timeDomainData() override;
    std::vector<uint8_t> frequencyData() override;

private:
    AudioEngine& engine_;
};

}  // namespace lido::viz
