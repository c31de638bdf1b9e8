#pragma once

#include <array>

namespace lido {

// One-click settings: an instrument, an expression mode, a visualizer mode
// and a plate shape, and for the guitar an amp and its effects.
struct Preset {
    const char* id;
    const char* instrument;
    const char* expressionMode;
    const char* vizMode;
    const char* shape;
    const char* amp = nullptr;
    const char* chorus = nullptr;
    const char* delay = nullptr;
};

extern const std::array<Preset, 6> kPresetTable;
const Preset* findPreset(const char* id);

}  // namespace lido
