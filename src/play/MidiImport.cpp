#include "play/MidiImport.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "play/NoteName.h"

namespace lido::play {

namespace {

constexpr int kDrumChannel = 9;
constexpr int kLowest = 48;   // C3
constexpr int kHighest = 72;  // C5

// Milliseconds from the start of the file to a tick, through the tempo map.
class TickClock {
public:
    explicit TickClock(const MidiFile& file) : file_(file) {
        if (file.smpteTicksPerSecond > 0) return;  // real time: tempo plays no part
        double ms = 0;
        uint64_t tick = 0;
        uint32_t micros = 500000;
        for (const MidiTempo& t : file.tempos) {
            ms += double(t.tick - tick) * micros / 1000.0 / file.ticksPerQuarter;
            tick = t.tick;
            micros = t.microsPerQuarter;
            segments_.push_back({tick, ms, micros});
        }
        if (segments_.empty() || segments_.front().tick > 0) segments_.insert(segments_.begin(), Segment{0, 0, 500000});
    }

    double ms(uint64_t tick) const {
        if (file_.smpteTicksPerSecond > 0) return double(tick) * 1000.0 / file_.smpteTicksPerSecond;
        auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                   [](uint64_t t, const Segment& s) { return t < s.tick; });
        const Segment& s = *std::prev(it);
        return s.ms + double(tick - s.tick) * s.micros / 1000.0 / file_.ticksPerQuarter;
    }

private:
    struct Segment {
        uint64_t tick;
        double ms;
        uint32_t micros;
    };
    const MidiFile& file_;
    std::vector<Segment> segments_;
};

std::vector<MelodyCandidate> findCandidates(const MidiFile& file) {
    std::vector<MelodyCandidate> candidates;
    for (size_t t = 0; t < file.tracks.size(); ++t) {
        std::map<int, size_t> perChannel;
        for (const MidiNote& n : file.tracks[t].notes)
            if (n.channel != kDrumChannel) ++perChannel[n.channel];
        for (const auto& [channel, count] : perChannel) {
            std::string label = file.tracks[t].name.empty() ? "Track " + std::to_string(t + 1) : file.tracks[t].name;
            if (perChannel.size() > 1) label += " ch " + std::to_string(channel + 1);
            label += " (" + std::to_string(count) + " notes)";
            candidates.push_back({t, channel, count, label});
        }
    }
    return candidates;
}

int bestOctaveShift(const std::vector<int>& keys) {
    int best = 0;
    long bestCount = -1;
    for (int octaves : {0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7, -8, 8, -9, 9, -10, 10}) {
        long count = 0;
        for (int k : keys) count += (k + 12 * octaves >= kLowest && k + 12 * octaves <= kHighest);
        if (count > bestCount) {
            bestCount = count;
            best = octaves;
        }
    }
    return best;
}

const char* difficultyOf(size_t notes, double seconds) {
    const double perSecond = seconds > 0 ? double(notes) / seconds : 0;
    return perSecond < 2 ? "EASY" : perSecond < 4 ? "MEDIUM" : "HARD";
}

void chooseMelody(ImportedSong& imported, const MidiFile& file, size_t candidate) {
    if (candidate >= imported.candidates.size()) return;
    imported.chosen = candidate;
    const MelodyCandidate& c = imported.candidates[candidate];
    const TickClock clock(file);
    const double micros = file.tempos.empty() || file.tempos.front().tick > 0 ? 500000.0
                                                                                : file.tempos.front().microsPerQuarter;
    const double bpm = 60e6 / micros;
    const double beatMs = 60000.0 / bpm;

    std::vector<const MidiNote*> melody;
    std::vector<int> keys;
    for (const MidiNote& n : file.tracks[c.track].notes)
        if (n.channel == c.channel) {
            melody.push_back(&n);
            keys.push_back(n.key);
        }
    const int shift = 12 * bestOctaveShift(keys);

    Song& song = imported.song;
    song.notes.clear();
    song.bpm = bpm;
    for (const MidiNote* n : melody) {
        const int key = n->key + shift;
        if (key < 0 || key > 127) continue;
        const double start = clock.ms(n->startTick) / beatMs;
        const double end = clock.ms(n->endTick) / beatMs;
        song.notes.push_back({start, noteName(key), std::max(0.0, end - start)});
    }
    std::stable_sort(song.notes.begin(), song.notes.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; });
    song.difficulty = difficultyOf(song.notes.size(), song.length() * beatMs / 1000);
}

}  // namespace

ImportedSong importMidiSong(const uint8_t* data, size_t size, const std::string& fileName, int candidate) {
    ImportedSong imported;
    if (size > kMaxMidiFileBytes) {
        imported.error = "larger than 16 MB";
        return imported;
    }
    const MidiReadResult read = readMidiFile(data, size);
    if (!read.ok()) {
        imported.error = read.error;
        return imported;
    }
    imported.candidates = findCandidates(read.file);
    if (imported.candidates.empty()) {
        imported.error = "no notes outside the drum channel";
        return imported;
    }
    size_t chosen = 0;
    if (candidate >= 0 && size_t(candidate) < imported.candidates.size()) {
        chosen = size_t(candidate);
    } else {
        for (size_t i = 1; i < imported.candidates.size(); ++i)
            if (imported.candidates[i].noteCount > imported.candidates[chosen].noteCount) chosen = i;
    }
    imported.song.id = "file:" + fileName;
    imported.song.name = fileName;
    imported.song.artist = fileName;
    chooseMelody(imported, read.file, chosen);
    if (imported.song.notes.empty()) imported.error = "no playable notes";
    return imported;
}

}  // namespace lido::play
