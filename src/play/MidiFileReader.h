#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lido::play {

// One note of a Standard MIDI File, in ticks.
struct MidiNote {
    uint64_t startTick = 0;
    uint64_t endTick = 0;
    uint8_t key = 0;
    uint8_t channel = 0;  // 0-15; 9 is the drum channel
};

struct MidiTrack {
    std::string name;  // from the track-name meta event, if any
    std::vector<MidiNote> notes;  // in order of start
};

struct MidiTempo {
    uint64_t tick = 0;
    uint32_t microsPerQuarter = 500000;
};

struct MidiFile {
    int format = 0;
    // Ticks per quarter note; or, for SMTPE time, ticks per second.
    int ticksPerQuarter = 0;
    double smpteTicksPerSecond = 0;  // above 0 for SMPTE time
    std::vector<MidiTrack> tracks;
    std::vector<MidiTempo> tempos;  // every tempo event of every track, by tick
};

struct MidiReadResult {
    MidiFile file;
    std::string error;  // empty on success: one short reason otherwise
    bool ok() const { return error.empty(); }
};

// Parses a Standard MIDI File (format 0 or 1; format 2 is read as format 1).
// Never trusts the bytes: every length is checked against what remains,
// running status needs an earlier status byte, and memory grows only with
// the file's size. Unended notes end at the end of their track.
MidiReadResult readMidiFile(const uint8_t* data, size_t size);

}  // namespace lido::play
