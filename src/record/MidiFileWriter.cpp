/*
 * Builds the whole MIDI file in memory. The tempo track and each unmuted looper track become an
 * MTrk chunk through trackChunk, which sorts the timed events and writes them as delta times. The
 * MThd header then counts the chunks. Loop times serve directly as ticks. Melodic tracks take
 * channels in turn and skip channel 9, which every drum track shares.
 */
#include "record/MidiFileWriter.h"

#include "play/NoteName.h"
#include "play/VariableLengthQuantity.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace lido {
namespace {

// 500000 µs per quarter note over 500 ticks per quarter note gives 1000 µs, one millisecond, per
// tick.
constexpr uint16_t kTicksPerBeat = 500;   // at 120 bpm: 1 tick = 1 ms
constexpr uint32_t kMicrosPerBeat = 500000;
constexpr uint8_t kDrumChannel = 9;

struct Timed {
    int64_t tick;
    std::vector<uint8_t> bytes;
};

// General MIDI programs for the instruments' sounds.
uint8_t programOf(const std::string& instrument) {
    if (instrument == "harmonium") return 20;  // reed organ
    if (instrument == "guitar") return 27;     // electric guitar (clean)
    if (instrument == "sitar") return 104;
    return 0;                                  // acoustic grand piano
}

std::string titleCase(const std::string& id) {
    std::string name = id;
    // Only the first byte is upper-cased: "sitar" becomes "Sitar".
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

void appendMeta(std::vector<uint8_t>& out, uint8_t type, const std::string& text) {
    out.push_back(0xFF);
    out.push_back(type);
    // Meta event layout: FF, the type, the text length as a variable-length quantity, then the
    // text bytes.
    play::writeVariableLength(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<uint8_t> trackChunk(std::vector<Timed> events, const std::string& name, int64_t endTick) {
    // stable_sort keeps events with the same tick in the order they were added. So a program
    // change at tick 0 stays first, and a note-off still comes before the note-on that re-strikes
    // the same note.
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    std::vector<uint8_t> body;
    body.push_back(0);
    appendMeta(body, 0x03, name);
    int64_t at = 0;
    for (const Timed& e : events) {
        play::writeVariableLength(body, static_cast<uint32_t>(e.tick - at));
        at = e.tick;
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    // End of track goes at endTick, or right after the last event when that event is later.
    play::writeVariableLength(body, static_cast<uint32_t>(std::max<int64_t>(endTick - at, 0)));
    body.insert(body.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> chunk = {'M', 'T', 'r', 'k'};
    const auto size = static_cast<uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(size >> shift));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

}  // namespace

std::vector<uint8_t> loopsToMidi(const std::vector<LoopTrack>& tracks, int64_t loopLengthMs) {
    std::vector<std::vector<uint8_t>> chunks;

    std::vector<Timed> tempo;
    tempo.push_back({0, {0xFF, 0x51, 0x03, static_cast<uint8_t>(kMicrosPerBeat >> 16),
                         static_cast<uint8_t>(kMicrosPerBeat >> 8), static_cast<uint8_t>(kMicrosPerBeat)}});
    // Time signature: numerator 4, denominator as a power of two (2 gives 4), 24 MIDI clocks per
    // click, 8 thirty-second notes per quarter.
    tempo.push_back({0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}});  // 4/4
    chunks.push_back(trackChunk(std::move(tempo), "Lidophone loop", loopLengthMs));

    uint8_t nextChannel = 0;
    for (const LoopTrack& track : tracks) {
        if (track.muted) continue;
        uint8_t channel = kDrumChannel;
        if (track.instrument != "drums") {
            // The counter steps over 9 and wraps after 15, so channels 0–8 and 10–15 serve fifteen
            // melodic tracks and the sixteenth gets channel 0 again.
            if (nextChannel == kDrumChannel) ++nextChannel;
            channel = static_cast<uint8_t>(nextChannel % 16);
            nextChannel = static_cast<uint8_t>((nextChannel + 1) % 16);
        }
        std::vector<Timed> events;
        if (channel != kDrumChannel)
            events.push_back({0, {static_cast<uint8_t>(0xC0 | channel), programOf(track.instrument)}});
        // Events of a folded take are kept in time order per note so that a
        // note-off never comes before its own note-on.
        std::vector<LoopEvent> ordered = track.events;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const LoopEvent& a, const LoopEvent& b) { return a.time < b.time; });
        std::set<int> sounding;
        for (const LoopEvent& e : ordered) {
            const int note = play::noteNumber(e.note);
            if (note < 0) continue;
            const int64_t tick = std::clamp<int64_t>(e.time, 0, loopLengthMs);
            if (e.type == LoopEvent::Type::NoteOn) {
                // A note-on for a note already sounding first ends it at the same tick, so each
                // note-on in the file is matched by exactly one note-off.
                if (sounding.count(note)) events.push_back({tick, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0}});
                // Velocity is scaled by track volume into 1..127: 0.8 at volume 1 gives
                // lround(101.6) = 102. It is never 0, which MIDI reads as a note-off.
                const int velocity = std::clamp(static_cast<int>(std::lround(e.velocity * track.volume * 127)), 1, 127);
                events.push_back({tick, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)}});
                sounding.insert(note);
            } else if (sounding.erase(note)) {
                events.push_back({tick, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0}});
            }
        }
        for (int note : sounding)
            events.push_back({loopLengthMs, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0}});
        chunks.push_back(trackChunk(std::move(events), titleCase(track.instrument), loopLengthMs));
    }

    // Header: chunk length 6, format 1, then the track count and the ticks per beat, both
    // big-endian.
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    file.push_back(static_cast<uint8_t>(chunks.size() >> 8));
    file.push_back(static_cast<uint8_t>(chunks.size()));
    file.push_back(static_cast<uint8_t>(kTicksPerBeat >> 8));
    file.push_back(static_cast<uint8_t>(kTicksPerBeat & 0xFF));
    for (const auto& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

}  // namespace lido
