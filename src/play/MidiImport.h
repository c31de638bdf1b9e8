#pragma once

#include <string>
#include <vector>

#include "play/MidiFileReader.h"
#include "play/Song.h"

namespace lido::play {

// A part of a MIDI file that can be the melody: the notes of one track on
// one channel, the drum channel excepted.
struct MelodyCandidate {
    size_t track = 0;
    int channel = 0;
    size_t noteCount = 0;
    std::string label;  // "Piano (7 notes)" / "Track 2 ch 3 (40 notes)"
};

// A MIDI file made ready to play: its melody candidates, the one chosen and
// the song built from it.
struct ImportedSong {
    Song song;
    std::vector<MelodyCandidate> candidates;  // in file order
    size_t chosen = 0;                        // index into candidates
    std::string error;                        // empty on success
    bool ok() const { return error.empty(); }
};

// Files larger than this are refused before they are parsed.
inline constexpr size_t kMaxMidiFileBytes = 16u << 20;

// Reads the file's bytes as a song named `fileName`. The melody is the
// candidate with the most notes, or `candidate` when it names one. Times are
// in beats at the file's first tempo (120 BPM without one), later tempo
// changes folded into the note times; notes are moved by whole octaves so
// that as many as possible lie in C3-C5. Instrument and expression mode are
// left empty (unchanged when chosen).
ImportedSong importMidiSong(const uint8_t* data, size_t size, const std::string& fileName, int candidate = -1);

}  // namespace lido::play
