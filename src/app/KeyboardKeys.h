#pragma once

#include "ui/KeyboardWidget.h"

#include <vector>

namespace lido {

// The on-screen keys at an octave shift: note, computer key and tooltip.
std::vector<ui::KeySpec> keyboardKeys(int octaveShift);

}  // namespace lido
