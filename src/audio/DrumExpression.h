#pragma once

#include "audio/ExpressionMode.h"

namespace lido {

// What the expression does to one drum hit, read once at the moment of the
// hit and fixed for its whole length.
struct DrumExpression {
    ExpressionMode mode = ExpressionMode::Pitch;
    double e = 0;       // the expression, 0 to 1
    double wallS = 0;   // wall-clock seconds, for the chaos and vibrato sines
    double pitch = 1;   // multiplier of every frequency of the hit
    double decay = 1;   // multiplier of every decay
    double detune = 0;  // cents on every oscillator (vibrato)
};

DrumExpression drumExpression(ExpressionMode mode, double e, double wallS);

}  // namespace lido
