#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "audio/Instrument.h"

namespace lido {

class AudioEngine;
class Scheduler;

using InstrumentFactory = std::function<std::unique_ptr<Instrument>(AudioEngine&, Scheduler&)>;

// One constructor per instrument id, for the current instrument and the
// looper's; ids whose instrument is not part of this build are absent.
const std::map<std::string, InstrumentFactory>& instrumentFactories();

}  // namespace lido
