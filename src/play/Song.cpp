/*
 * Derives what a song implies from its notes: its length, its default bars and its highway lanes.
 */
#include "play/Song.h"

#include <algorithm>

namespace lido::play {

double Song::length() const {
    double end = 0;
    for (const NoteEvent& n : notes) end = std::max(end, n.time + n.duration);
    return end;
}

std::vector<Bar> barsOf(const Song& song) {
    if (!song.bars.empty()) return song.bars;
    std::vector<Bar> bars;
    const double end = song.length();
    // The `bars.empty()` test gives a song without notes one bar; a song ending at beat 9 gets
    // bars at 0, 4 and 8.
    for (double start = 0; start < end || bars.empty(); start += 4) bars.push_back({start, 4, 4});
    return bars;
}

std::vector<std::string> songLanes(const Song& song) {
    std::vector<std::string> lanes;
    for (const NoteEvent& n : song.notes) lanes.push_back(n.note);
    std::sort(lanes.begin(), lanes.end());
    lanes.erase(std::unique(lanes.begin(), lanes.end()), lanes.end());
    return lanes;
}

}  // namespace lido::play
