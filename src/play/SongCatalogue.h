#pragma once

#include <string>
#include <vector>

#include "play/Song.h"

namespace lido::play {

// The thirteen built-in songs, in catalogue order. Fixed data: nothing
// changes them at run time.
const std::vector<Song>& songCatalogue();
// The same table built afresh (songCatalogue() keeps the one copy).
std::vector<Song> buildSongCatalogue();

// The song with that id, or nullptr (the empty id is "Free Play": no song).
const Song* findSong(const std::string& id);

// The seven-note phrase that `seven-nation-army` repeats, shifted to start at
// `offset` beats; it ends 13 beats after its start.
std::vector<NoteEvent> repeatedPhrase(double offset);

// "0 C4 1; 1 C4 1; ..." (time, note, duration triples) as note events.
// Numbers are written with a dot in every locale; a malformed triple is
// left out.
std::vector<NoteEvent> parseChart(const char* text);

}  // namespace lido::play
