#pragma once

#include <string>
#include <vector>

namespace lido::play {

// One note of a chart: when it starts (beats after the count-in), which note
// and how long it is held (beats).
struct NoteEvent {
    double time = 0;
    std::string note;
    double duration = 0;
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

    // Beat at which the last note ends.
    double length() const;
};

// The song's lanes: its distinct note names in character-code order (so
// "A#4" < "A3" < "A4" < "C#4" < "C4"), one highway column each.
std::vector<std::string> songLanes(const Song& song);

}  // namespace lido::play
