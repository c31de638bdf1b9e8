#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/Looper.h"

namespace lido {

// The looper's tracks as a type-1 Standard MIDI File: a tempo track (120
// beats per minute, 500 ticks per beat, so one tick is exactly one
// millisecond of the loop) and one track per unmuted looper track, named
// after its instrument, ending at the loop's length. Notes still held at
// the end of the loop are released there.
std::vector<uint8_t> loopsToMidi(const std::vector<LoopTrack>& tracks, int64_t loopLengthMs);

}  // namespace lido
