/*
 * Assembles Standard MIDI File bytes for tests. MidiTrackBytes grows one track through chainable
 * calls; each event is a variable-length delta followed by raw body bytes. midiFile then wraps the
 * tracks in an MThd header and MTrk chunks with big-endian lengths. Nothing is validated, so tests
 * can write malformed files on purpose.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "play/VariableLengthQuantity.h"

namespace lido::test {

// Builds small Standard MIDI Files by hand for the reader's tests.
struct MidiTrackBytes {
    std::vector<uint8_t> bytes;

    MidiTrackBytes& event(uint32_t delta, std::initializer_list<uint8_t> body) {
        // The body goes in verbatim with no status check, so a body without a status byte writes
        // running status.
        play::writeVariableLength(bytes, delta);
        bytes.insert(bytes.end(), body);
        return *this;
    }
    // The channel is ORed into the low nibble: channel 9 gives 0x99.
    MidiTrackBytes& on(uint32_t delta, int channel, int key) { return event(delta, {uint8_t(0x90 | channel), uint8_t(key), 100}); }
    MidiTrackBytes& off(uint32_t delta, int channel, int key) { return event(delta, {uint8_t(0x80 | channel), uint8_t(key), 0}); }
    MidiTrackBytes& tempo(uint32_t delta, uint32_t micros) {
        // Meta FF 51 with a 24-bit big-endian value: 500000 becomes 07 A1 20.
        return event(delta, {0xFF, 0x51, 3, uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)});
    }
    MidiTrackBytes& name(const std::string& text) {
        event(0, {0xFF, 0x03, uint8_t(text.size())});
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    MidiTrackBytes& end() { return event(0, {0xFF, 0x2F, 0}); }
};

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    // Big-endian: 6 becomes 00 00 00 06.
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

inline std::vector<uint8_t> midiFile(int format, uint16_t division, const std::vector<MidiTrackBytes>& tracks) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    put32(out, 6);
    // Format, track count and division are each two bytes, big-endian. Division goes in raw, so
    // SMPTE values pass through unchanged.
    out.insert(out.end(), {0, uint8_t(format), uint8_t(tracks.size() >> 8), uint8_t(tracks.size()),
                           uint8_t(division >> 8), uint8_t(division)});
    for (const MidiTrackBytes& t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        put32(out, uint32_t(t.bytes.size()));
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    }
    return out;
}

}  // namespace lido::test
