/*
 * Holds the six fixed presets and finds one by exact id match; only the shred entry sets an amp,
 * chorus and delay, and the rest leave them null.
 */
#include "app/PresetTable.h"

#include <cstring>

namespace lido {

const std::array<Preset, 6> kPresetTable{{
    {"drone", "harmonium", "vibrato", "cymatics", "circle"},
    {"raga", "sitar", "pitch", "cymatics", "circle"},
    {"glitch", "drums", "chaos", "spectrum", "square"},
    {"nocturne", "piano", "filter", "waveform", "circle"},
    {"shred", "guitar", "harmonics", "spectrum", "square", "highgain", "off", "short"},
    {"meditation", "harmonium", "harmonics", "cymatics", "circle"},
}};

// Scans in table order and returns the first match, or null when no id matches.
const Preset* findPreset(const char* id) {
    for (const Preset& p : kPresetTable)
        if (std::strcmp(p.id, id) == 0) return &p;
    return nullptr;
}

}  // namespace lido
