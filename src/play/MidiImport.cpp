#include "play/MidiImport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "play/NoteName.h"

namespace lido::play {

namespace {

constexpr int kDrumChannel = 9;
constexpr int kLowest = 48;   // C3
constexpr int kHighest = 72;  // C5
// The middle of a tune a voice can sing, C3 to C6.
constexpr int kSingableLow = 48;
constexpr int kSingableHigh = 84;
// A part with no more than this share of its notes in chords counts as
// playing one note at a time (a grace note or a held note under a run).
constexpr double kMostlySingleNotes = 0.25;
// Parts whose middles lie within this many semitones of the highest count as
// level with it.
constexpr int kUpperLineSpread = 4;
constexpr size_t kCancelCheckNotes = 1u << 16;
// Bars are counted up to the song's end, and no further than this.
constexpr size_t kMaxBars = 100000;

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

    double ms(uint64_t tick) const { return ms(double(tick)); }
    double ms(double tick) const {
        if (file_.smpteTicksPerSecond > 0) return tick * 1000.0 / file_.smpteTicksPerSecond;
        auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                   [](double t, const Segment& s) { return t < double(s.tick); });
        const Segment& s = *std::prev(it);
        return s.ms + (tick - double(s.tick)) * s.micros / 1000.0 / file_.ticksPerQuarter;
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

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot lead.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The length of the valid UTF-8 in `bytes`, ignoring one sequence cut short
// at the very end (a name cut at its byte limit); npos when invalid elsewhere.
size_t validUtf8Length(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int n = sequenceLength(lead);
        if (n == 0) return std::string::npos;
        if (i + size_t(n) > bytes.size()) {
            for (size_t k = i + 1; k < bytes.size(); ++k)
                if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) return std::string::npos;
            return i;
        }
        for (int k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(bytes[i + size_t(k)]) & 0xC0) != 0x80) return std::string::npos;
        if (n == 3) {
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0)) return std::string::npos;
        } else if (n == 4) {
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) return std::string::npos;
        }
        i += size_t(n);
    }
    return i;
}

std::string keyName(int key) {
    const std::string name = noteName(key);
    return name.empty() ? "?" : name;
}

// What a musician sees of one part: its size, its range, its middle and how
// much of it sounds in chords.
struct PartShape {
    size_t count = 0;
    size_t onsets = 0;  // distinct moments a note starts: a chord is one
    int lowest = 127, highest = 0;
    std::array<size_t, 128> keys{};
    size_t chordNotes = 0;
    uint64_t soundingUntil = 0;  // the latest end of the notes so far
    uint64_t groupStart = 0;     // start of the latest note
    bool groupCounted = false;   // whether the note that began that group counts as in a chord

    void add(const MidiNote& n, uint64_t legatoTicks) {
        const bool together = count > 0 && n.startTick == groupStart;
        const bool overlapping = count > 0 && n.startTick + legatoTicks < soundingUntil;
        if (together) {
            ++chordNotes;
            if (!groupCounted) ++chordNotes;
            groupCounted = true;
        } else {
            groupStart = n.startTick;
            groupCounted = overlapping;
            if (overlapping) ++chordNotes;
            ++onsets;
        }
        soundingUntil = std::max(soundingUntil, n.endTick);
        ++count;
        lowest = std::min<int>(lowest, n.key);
        highest = std::max<int>(highest, n.key);
        ++keys[n.key];
    }

    int median() const {
        size_t seen = 0;
        for (int k = 0; k < 128; ++k) {
            seen += keys[size_t(k)];
            if (seen * 2 >= count) return k;
        }
        return 0;
    }
};

std::string labelOf(const MelodyCandidate& c) {
    std::string label = c.name + " (" + std::to_string(c.noteCount) + (c.noteCount == 1 ? " note, " : " notes, ") +
                        keyName(c.lowest) + "\u2013" + keyName(c.highest);
    const long chords = std::lround(c.chordShare * 100);
    if (chords > 0) label += ", " + std::to_string(chords) + "% chords";
    return label + ")";
}

std::vector<MelodyCandidate> findCandidates(const MidiFile& file) {
    // Overlaps shorter than an eighth of a beat (a sixteenth of a second
    // in real time) are legato playing, not chords.
    const uint64_t legato = file.smpteTicksPerSecond > 0 ? uint64_t(file.smpteTicksPerSecond / 16)
                                                         : uint64_t(file.ticksPerQuarter / 8);
    std::vector<MelodyCandidate> candidates;
    for (size_t t = 0; t < file.tracks.size(); ++t) {
        std::map<int, PartShape> parts;
        for (const MidiNote& n : file.tracks[t].notes)
            if (n.channel != kDrumChannel) parts[n.channel].add(n, legato);
        std::string name = trackNameText(file.tracks[t].name);
        if (name.empty()) name = "Track " + std::to_string(t + 1);
        for (const auto& [channel, part] : parts) {
            MelodyCandidate c;
            c.track = t;
            c.channel = channel;
            c.noteCount = part.count;
            c.onsets = part.onsets;
            c.lowest = part.lowest;
            c.highest = part.highest;
            c.medianKey = part.median();
            c.chordShare = double(part.chordNotes) / double(part.count);
            c.name = parts.size() > 1 ? name + " ch " + std::to_string(channel + 1) : name;
            c.label = labelOf(c);
            candidates.push_back(std::move(c));
        }
    }
    return candidates;
}

int bestOctaveShift(const std::array<size_t, 128>& keys) {
    int best = 0;
    size_t bestCount = 0;
    bool first = true;
    for (int octaves : {0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7, -8, 8, -9, 9, -10, 10}) {
        size_t count = 0;
        for (int k = 0; k < 128; ++k)
            if (k + 12 * octaves >= kLowest && k + 12 * octaves <= kHighest) count += keys[size_t(k)];
        if (first || count > bestCount) {
            bestCount = count;
            best = octaves;
            first = false;
        }
    }
    return best;
}

const char* difficultyOf(size_t notes, double seconds) {
    const double perSecond = seconds > 0 ? double(notes) / seconds : 0;
    return perSecond < 2 ? "EASY" : perSecond < 4 ? "MEDIUM" : "HARD";
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Ticks of a quarter note; files timed in seconds count as 120 BPM.
double ticksPerQuarter(const MidiFile& file) {
    return file.smpteTicksPerSecond > 0 ? file.smpteTicksPerSecond / 2 : double(file.ticksPerQuarter);
}

// The bars of the file from its time signatures (4/4 until the first), up to
// the end of its last note. A time signature that comes inside a bar starts
// a new bar there.
template <class BeatOf>
std::vector<Bar> fileBars(const MidiFile& file, BeatOf beatOf) {
    uint64_t endTick = 0;
    for (const MidiTrack& track : file.tracks)
        for (const MidiNote& n : track.notes) endTick = std::max(endTick, n.endTick);
    std::vector<MidiMeter> meters = file.meters;
    if (meters.empty() || meters.front().tick > 0) meters.insert(meters.begin(), MidiMeter{});
    const double quarter = ticksPerQuarter(file);
    std::vector<Bar> bars;
    double tick = 0;
    size_t m = 0;
    while ((tick < double(endTick) || bars.empty()) && bars.size() < kMaxBars) {
        while (m + 1 < meters.size() && double(meters[m + 1].tick) <= tick) ++m;
        const MidiMeter& meter = meters[m];
        const double barTicks = meter.numerator * quarter * 4 / double(1 << meter.denominatorPower);
        double next = tick + barTicks;
        if (m + 1 < meters.size() && double(meters[m + 1].tick) < next) next = double(meters[m + 1].tick);
        const int beats = std::max(1, int(std::lround(meter.numerator * (next - tick) / barTicks)));
        const double start = beatOf(tick);
        bars.push_back({start, beatOf(next) - start, beats});
        tick = next;
    }
    return bars;
}

// The name of a part as the TRACK entries and the band's mutes show it.
std::string partName(const std::string& trackName, size_t track, int channel, size_t channelsInTrack) {
    std::string name = trackNameText(trackName);
    if (name.empty()) name = channel == kDrumChannel ? "Drums" : "Track " + std::to_string(track + 1);
    return channelsInTrack > 1 ? name + " ch " + std::to_string(channel + 1) : name;
}

// Every part but the player's, with the whole file's controllers and
// programs, as the band plays it.
template <class BeatOf>
bool buildBand(Band& band, const MidiFile& file, const MelodyCandidate& player, BeatOf beatOf,
               const std::atomic<bool>* cancel) {
    std::set<std::pair<int, int>> presets;
    size_t seen = 0;
    for (size_t t = 0; t < file.tracks.size(); ++t) {
        const MidiTrack& track = file.tracks[t];
        std::map<int, uint32_t> partOf;  // channel -> part
        std::map<int, size_t> notesOn;   // channel -> notes
        for (const MidiNote& n : track.notes) ++notesOn[n.channel];
        for (const auto& [channel, count] : notesOn) {
            presets.insert(channel == kDrumChannel ? std::pair{128, 0} : std::pair{0, 0});
            if (t == player.track && channel == player.channel) continue;
            partOf[channel] = uint32_t(band.parts.size());
            band.parts.push_back({t, channel, partName(track.name, t, channel, notesOn.size()), count});
        }
        for (const MidiNote& n : track.notes) {
            if (++seen % kCancelCheckNotes == 0 && cancelled(cancel)) return false;
            const auto part = partOf.find(n.channel);
            if (part == partOf.end()) continue;
            band.events.push_back({beatOf(double(n.startTick)), part->second, uint8_t(0x90 | n.channel), n.key,
                                   n.velocity});
            band.events.push_back({beatOf(double(n.endTick)), part->second, uint8_t(0x80 | n.channel), n.key, 0});
        }
        std::array<int, 16> bank{};
        for (const MidiControl& c : track.controls) {
            const int channel = c.status & 0x0F;
            const int kind = c.status & 0xF0;
            if (kind == 0xB0 && c.data1 == 0) bank[size_t(channel)] = c.data2;
            if (kind == 0xC0) {
                if (channel == kDrumChannel) {
                    presets.insert({128, c.data1});
                } else {
                    presets.insert({bank[size_t(channel)], c.data1});
                    presets.insert({0, c.data1});  // where the synthesizer falls back to
                }
            }
            band.events.push_back({beatOf(double(c.tick)), BandEvent::kAllParts, c.status, c.data1, c.data2});
        }
    }
    if (band.parts.empty()) return true;
    // Controllers and programs first at a beat, then ends, then starts.
    auto rank = [](const BandEvent& e) { return e.isNoteOn() ? 2 : e.isNoteOff() ? 1 : 0; };
    std::stable_sort(band.events.begin(), band.events.end(), [&rank](const BandEvent& a, const BandEvent& b) {
        return a.beat < b.beat || (a.beat == b.beat && rank(a) < rank(b));
    });
    band.presets.assign(presets.begin(), presets.end());
    return true;
}

// Builds the song from one candidate; false when called off.
bool buildSong(ImportedSong& imported, const MidiFile& file, size_t candidate, const std::atomic<bool>* cancel) {
    imported.chosen = candidate;
    const MelodyCandidate& c = imported.candidates[candidate];
    const TickClock clock(file);
    const double micros = file.tempos.empty() || file.tempos.front().tick > 0 ? 500000.0
                                                                                : file.tempos.front().microsPerQuarter;
    const double bpm = 60e6 / micros;
    const double beatMs = 60000.0 / bpm;

    std::array<size_t, 128> keys{};
    for (const MidiNote& n : file.tracks[c.track].notes)
        if (n.channel == c.channel) ++keys[n.key];
    const int shift = 12 * bestOctaveShift(keys);
    std::array<std::string, 128> names;
    for (int k = 0; k < 128; ++k) names[size_t(k)] = noteName(k);

    Song& song = imported.song;
    song.notes.clear();
    song.notes.reserve(c.noteCount);
    song.bpm = bpm;
    size_t seen = 0;
    for (const MidiNote& n : file.tracks[c.track].notes) {
        if (n.channel != c.channel) continue;
        if (++seen % kCancelCheckNotes == 0 && cancelled(cancel)) return false;
        const int key = n.key + shift;
        if (key < 0 || key > 127) continue;
        const double start = clock.ms(n.startTick) / beatMs;
        const double end = clock.ms(n.endTick) / beatMs;
        song.notes.push_back({start, names[size_t(key)], std::max(0.0, end - start)});
    }
    auto earlier = [](const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; };
    if (!std::is_sorted(song.notes.begin(), song.notes.end(), earlier))
        std::stable_sort(song.notes.begin(), song.notes.end(), earlier);
    // Whole beats of silence before the first note go, so the tune starts
    // within a beat of the count-in's end and keeps its place in the beat.
    double silence = 0;
    if (!song.notes.empty()) {
        silence = std::max(0.0, std::floor(song.notes.front().time));
        if (silence > 0)
            for (NoteEvent& n : song.notes) n.time -= silence;
    }
    song.difficulty = difficultyOf(song.notes.size(), song.length() * beatMs / 1000);
    auto beatOf = [&clock, beatMs, silence](double tick) { return clock.ms(tick) / beatMs - silence; };
    auto band = std::make_shared<Band>();
    if (!buildBand(*band, file, c, beatOf, cancel)) return false;
    song.band = band->parts.empty() ? nullptr : std::move(band);
    song.bars = fileBars(file, beatOf);
    return true;
}

}  // namespace

std::string trackNameText(const std::string& bytes) {
    std::string text;
    const size_t valid = validUtf8Length(bytes);
    if (valid != std::string::npos) {
        text = bytes.substr(0, valid);
    } else {
        for (const char ch : bytes) {
            const auto byte = static_cast<unsigned char>(ch);
            if (byte < 0x80) {
                text += ch;
            } else {
                text += char(0xC0 | (byte >> 6));
                text += char(0x80 | (byte & 0x3F));
            }
        }
    }
    for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

size_t chooseMelody(const std::vector<MelodyCandidate>& candidates) {
    if (candidates.empty()) return 0;
    size_t busiest = 0;
    for (const MelodyCandidate& c : candidates) busiest = std::max(busiest, c.onsets);
    // Tiers first: enough to play, a singable middle, one note at a time.
    auto tier = [busiest](const MelodyCandidate& c) {
        const bool enough = c.onsets * 4 >= busiest;
        const bool singable = c.medianKey >= kSingableLow && c.medianKey <= kSingableHigh;
        const bool single = c.chordShare <= kMostlySingleNotes;
        return (enough ? 4 : 0) + (singable ? 2 : 0) + (single ? 1 : 0);
    };
    int bestTier = -1;
    for (const MelodyCandidate& c : candidates) bestTier = std::max(bestTier, tier(c));
    int top = -1;
    for (const MelodyCandidate& c : candidates)
        if (tier(c) == bestTier) top = std::max(top, c.medianKey);
    size_t chosen = candidates.size();
    for (size_t i = 0; i < candidates.size(); ++i) {
        const MelodyCandidate& c = candidates[i];
        if (tier(c) != bestTier || c.medianKey < top - kUpperLineSpread) continue;
        if (chosen == candidates.size() || c.onsets > candidates[chosen].onsets) chosen = i;
    }
    return chosen;
}

ImportedSong importMidiSong(const uint8_t* data, size_t size, const std::string& fileName, int candidate,
                            const std::atomic<bool>* cancel) {
    ImportedSong imported;
    if (size > kMaxMidiFileBytes) {
        imported.error = "larger than 16 MB";
        return imported;
    }
    MidiReadResult read = readMidiFile(data, size, cancel);
    if (!read.ok()) {
        imported.error = read.error;
        return imported;
    }
    imported.candidates = findCandidates(read.file);
    if (imported.candidates.empty()) {
        imported.error = "no notes outside the drum channel";
        return imported;
    }
    const size_t chosen = candidate >= 0 && size_t(candidate) < imported.candidates.size()
                              ? size_t(candidate)
                              : chooseMelody(imported.candidates);
    imported.song.id = "file:" + fileName;
    imported.song.name = fileName;
    imported.song.artist = fileName;
    if (!buildSong(imported, read.file, chosen, cancel)) {
        imported.song.notes.clear();
        imported.error = kReadCancelled;
        return imported;
    }
    if (imported.song.notes.empty()) imported.error = "no playable notes";
    return imported;
}

}  // namespace lido::play
