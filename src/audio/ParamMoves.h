#pragma once

#include "webaudio/AudioParam.h"

namespace lido {

// Sends a parameter towards a target from time t on, the way every change to
// a sounding voice is made.
inline void towards(wa::AudioParam& param, double target, double t, double timeConstant) {
    param.setTargetAtTime(static_cast<float>(target), t, timeConstant);
}

}  // namespace lido
