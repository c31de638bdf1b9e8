#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/Looper.h"

namespace lido {

// The MIDI note number of a note name ("C4" is 60, "C-1" is 0), or -1.
int midiNoteNumber(const std::string& note);

// The looper's tracks as a type-1 Standard MIDI File: a tempo track (120
// beats per minute, 500 ticks per beat, so one tick is exactly one
// millisecond of the loop) and one track per unmuted looper track, named
// after its instrument, ending at the loop's length. Notes still held at
// the end of the loop are released there.
std::vector<uint8_t> loopsToMidi(const std::vector<LoopTrack>& tracks, int64_t loopLengthMs);

// Appends a variable-length quantity (7 bits a byte, high bit = more follows).
void appendVariableLength(std::vector<uint8_t>& out, uint32_t value);

}  // namespace lido
