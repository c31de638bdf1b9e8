#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "play/MidiFileReader.h"
#include "play/Song.h"

namespace lido::play {

// A part of a MIDI file that can be the melody: the notes of one track on
// one channel, the drum channel excepted, with what a musician looks at to
// tell a tune from its accompaniment.
struct MelodyCandidate {
    size_t track = 0;
    int channel = 0;
    size_t noteCount = 0;
    size_t onsets = 0;  // moments at which a note starts (a chord counts once)
    int lowest = 0;    // MIDI key numbers, as written in the file
    int highest = 0;
    int medianKey = 0;
    // The share of its notes that sound together with another of its notes
    // (chords), from 0 to 1.
    double chordShare = 0;
    std::string name;   // the track's name as UTF-8, or "Track N"
    std::string label;  // "Lead (120 notes, C4–A5)", "Piano (80 notes, C2–G5, 75% chords)"
};

// A MIDI file made ready to play: its melody candidates, the one chosen and
// the song built from it.
struct ImportedSong {
    Song song;
    std::vector<MelodyCandidate> candidates;  // in file order
    size_t chosen = 0;                        // index into candidates
    std::string error;                        // empty on success
    std::string digest;                       // SHA-256 of the file's bytes, in hex (set by the loader)
    bool ok() const { return error.empty(); }
};

// Files larger than this are refused before they are parsed.
inline constexpr size_t kMaxMidiFileBytes = 16u << 20;

// Reads the file's bytes as a song named `fileName`. The melody is the
// candidate `chooseMelody` picks, or `candidate` when it names one. Times are
// in beats at the file's first tempo (120 BPM without one), later tempo
// changes folded into the note times, and the silence before the melody's
// first note is cut down to less than a beat; notes are moved by whole
// octaves so that as many as possible lie in C3-C5. Instrument and
// expression mode are left empty (unchanged when chosen). `cancel`, set from
// another thread, stops the work early with the error kReadCancelled.
ImportedSong importMidiSong(const uint8_t* data, size_t size, const std::string& fileName, int candidate = -1,
                            const std::atomic<bool>* cancel = nullptr);

// The candidate a musician would call the tune, as an index into the list.
// Among the parts with at least a quarter of the busiest part's onsets (a
// chord counts once): one whose middle lies in a singable range (C3 to C6)
// beats one that does not (a bass line, a piccolo's descant); then one that
// mostly plays one note at a time beats one that plays chords; then the
// upper line (the highest middle pitch, parts within a major third of it
// counting as level); then the part with more onsets.
size_t chooseMelody(const std::vector<MelodyCandidate>& candidates);

// Track names as the file holds them, made UTF-8: kept when they already
// are, read as Latin-1 otherwise; control characters and spaces at the ends
// go.
std::string trackNameText(const std::string& bytes);

}  // namespace lido::play
