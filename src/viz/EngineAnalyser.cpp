/*
 * Forwards each analyser query to the audio engine and returns whatever its getter returns.
 */
#include "viz/AnalyserSource.h"

#include "audio/AudioEngine.h"

namespace lido::viz {

FrequencyBands EngineAnalyser::frequencyBands() { return engine_.getFrequencyBands(); }
std::vector<uint8_t> EngineAnalyser::timeDomainData() { return engine_.getTimeDomainData(); }
std::vector<uint8_t> EngineAnalyser::frequencyData() { return engine_.getFrequencyData(); }

}  // namespace lido::viz
