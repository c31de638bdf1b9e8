/*
 * Builds, on first call, a static map from instrument id to a lambda that constructs that
 * instrument on the given engine and scheduler; every later call returns the same map.
 */
#include "app/InstrumentFactories.h"

#include "audio/DrumKit.h"
#include "audio/Guitar.h"
#include "audio/Harmonium.h"
#include "audio/Piano.h"
#include "audio/Sitar.h"

namespace lido {

const std::map<std::string, InstrumentFactory>& instrumentFactories() {
    // A function-local static is initialised once, thread-safely since C++11, and lives until
    // exit.
    static const std::map<std::string, InstrumentFactory> factories{
        {"harmonium", [](AudioEngine& e, Scheduler& s) { return std::make_unique<Harmonium>(e, s); }},
        {"guitar", [](AudioEngine& e, Scheduler& s) { return std::make_unique<Guitar>(e, s); }},
        {"piano", [](AudioEngine& e, Scheduler& s) { return std::make_unique<Piano>(e, s); }},
        {"sitar", [](AudioEngine& e, Scheduler& s) { return std::make_unique<Sitar>(e, s); }},
        {"drums", [](AudioEngine& e, Scheduler& s) { return std::make_unique<DrumKit>(e, s); }},
    };
    return factories;
}

}  // namespace lido
