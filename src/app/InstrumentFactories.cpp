#include "app/InstrumentFactories.h"

#include "audio/Harmonium.h"

namespace lido {

const std::map<std::string, InstrumentFactory>& instrumentFactories() {
    static const std::map<std::string, InstrumentFactory> factories{
        {"harmonium", [](AudioEngine& e, Scheduler& s) { return std::make_unique<Harmonium>(e, s); }},
    };
    return factories;
}

}  // namespace lido
