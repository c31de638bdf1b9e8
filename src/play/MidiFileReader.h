#pragma once

#include <atomic>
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
    uint8_t velocity = 0;  // 1-127
};

// A channel message other than a note: a controller (Bn), a program change
// (Cn), channel pressure (Dn) or a pitch bend (En), as the file holds it.
struct MidiControl {
    uint64_t tick = 0;
    uint8_t status = 0;  // with its channel in the low four bits
    uint8_t data1 = 0;
    uint8_t data2 = 0;  // 0 for the one-byte messages
};

struct MidiTrack {
    // The bytes of the first track-name meta event, as the file holds them
    // (any encoding; at most kMaxTrackNameBytes).
    std::string name;
    std::vector<MidiNote> notes;        // in order of start
    std::vector<MidiControl> controls;  // in the file's order
};

inline constexpr size_t kMaxTrackNameBytes = 256;

struct MidiTempo {
    uint64_t tick = 0;
    uint32_t microsPerQuarter = 500000;
};

// A time signature: `numerator` beats of a 1/2^`denominatorPower` note each
// to the bar, from `tick` on.
struct MidiMeter {
    uint64_t tick = 0;
    int numerator = 4;
    int denominatorPower = 2;
};

struct MidiFile {
    int format = 0;
    // Ticks per quarter note; or, for SMTPE time, ticks per second.
    int ticksPerQuarter = 0;
    double smpteTicksPerSecond = 0;  // above 0 for SMPTE time
    std::vector<MidiTrack> tracks;
    std::vector<MidiTempo> tempos;  // every tempo event of every track, by tick
    std::vector<MidiMeter> meters;  // every time signature of every track, by tick
};

struct MidiReadResult {
    MidiFile file;
    // Empty on success; otherwise one short reason, naming the byte (its
    // offset in the file) that stopped the reading.
    std::string error;
    bool ok() const { return error.empty(); }
};

// What a read that was called off gives as its error.
inline constexpr const char* kReadCancelled = "cancelled";

// Parses a Standard MIDI File (format 0 or 1; format 2 is read as format 1):
// its notes, the other channel messages an accompaniment needs (controllers,
// program changes, channel pressure, pitch bends), tempos and time signatures.
// Never trusts the bytes: every length is checked against what remains,
// running status needs an earlier status byte in the same track, and memory
// grows only with the file's size. Reads what other readers read: running
// status survives meta and system exclusive events, and a system message
// that has no place in a file (F1-FE other than the meta marker) is skipped
// with its data bytes. Tempo events that make no sense (zero, or not three
// bytes) are ignored. Note-ons and note-offs of one channel and key pair
// first-in first-out, in time linear in the file's size; unended notes end
// at the end of their track. `cancel`, when given and set from another
// thread, stops the reading early with kReadCancelled.
MidiReadResult readMidiFile(const uint8_t* data, size_t size, const std::atomic<bool>* cancel = nullptr);

}  // namespace lido::play
