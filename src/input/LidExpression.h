#pragma once

#include <algorithm>

namespace lido {

// The expression a lid angle gives: 1 at 50° and below, 0 at 130° and
// above, falling linearly between them (90° gives 0.5), so closing the lid
// raises it. The application and the bridge's MIDI controller share it.
inline double lidExpressionForAngle(double degrees) {
    return std::clamp(1.0 - (degrees - 50.0) / 80.0, 0.0, 1.0);
}

}  // namespace lido
