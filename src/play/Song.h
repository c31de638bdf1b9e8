#pragma once

#include <memory>
#include <string>
#include <vector>

#include "play/Band.h"

namespace lido::play {

// One note of a chart: when it starts (beats after the count-in), which note
// and how long it is held (beats).
struct NoteEvent {
    double time = 0;
    std::string note;
    double duration = 0;
};

// One bar of a song: where it starts and how long it lasts, in song beats,
// and how many beats of its time signature it holds.
struct Bar {
    double start = 0;
    double length = 4;
    int beats = 4;
};

// A song the play-along game can load: a built-in chart or an imported file.
// Empty `amp`, `chorus` and `delay` mean the song sets none; an empty
// `instrument` or `expressionMode` leaves the current one as it is.
struct Song {
    std::string id;
    std::string name;
    std::string artist;
    double bpm = 120;
    std::string instrument;
    std::string expressionMode;
    std::string difficulty;
    std::string amp;
    std::string chorus;
    std::string delay;
    std::vector<NoteEvent> notes;
    // The bars, bar 1 first, from the file's time signatures and tempo map;
    // empty for a song in 4/4 from beat 0 (every catalogue song).
    std::vector<Bar> bars;
    // The file's other parts, for a song read from a MIDI file.
    std::shared_ptr<const Band> band;

    // Beat at which the last note ends.
    double length() const;
};

// The song's bars: its own, or bars of four beats from beat 0 up to the end
// of its last note.
std::vector<Bar> barsOf(const Song& song);

// The song's lanes: its distinct note names in character-code order (so
// "A#4" < "A3" < "A4" < "C#4" < "C4"), one highway column each.
std::vector<std::string> songLanes(const Song& song);

}  // namespace lido::play
