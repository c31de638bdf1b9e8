/*
 * Turns the mode, the expression and the wall-clock time into one hit's pitch, decay and detune
 * multipliers; volume and filter leave all three at their defaults.
 */
#include "audio/DrumExpression.h"

#include <cmath>

namespace lido {

DrumExpression drumExpression(ExpressionMode mode, double e, double wallS) {
    DrumExpression x;
    x.mode = mode;
    x.e = e;
    x.wallS = wallS;
    const double T = wallS;
    switch (mode) {
    // Two semitones each way: e = 1 gives 2^(2/12), about 1.12.
    case ExpressionMode::Pitch: x.pitch = std::exp2((e - 0.5) * 4 / 12); break;
    case ExpressionMode::Chaos:
        x.pitch = std::exp2(((e - 0.5) * 3 + std::sin(7 * T) * 2 * e) / 12);
        x.decay = 0.5 + std::abs(std::sin(1.3 * T)) * 2 * e;
        break;
    case ExpressionMode::Harmonics: x.decay = 0.5 + 2 * e; break;
    case ExpressionMode::Vibrato:
        x.decay = 1 + 0.5 * e;
        x.detune = std::sin(T * (4 + 12 * e)) * 30 * e;
        break;
    case ExpressionMode::Volume:
    case ExpressionMode::Filter: break;
    }
    return x;
}

}  // namespace lido
