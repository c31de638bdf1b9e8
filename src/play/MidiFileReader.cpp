#include "play/MidiFileReader.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "play/VariableLengthQuantity.h"

namespace lido::play {

namespace {

constexpr size_t kMaxTracks = 4096;
constexpr size_t kKeys = 16 * 128;
// How many events pass between two looks at the cancel flag.
constexpr uint32_t kCancelCheckEvents = 1u << 16;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

std::string atByte(const char* reason, size_t offset) { return std::string(reason) + " at byte " + std::to_string(offset); }

std::string hexByte(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// Data bytes that follow each system message F1-FE that may not stand in a
// file (the meta marker FF excepted), as the MIDI wire protocol defines them.
int systemDataBytes(uint8_t status) {
    switch (status) {
    case 0xF1:  // time code quarter frame
    case 0xF3:  // song select
        return 1;
    case 0xF2:  // song position
        return 2;
    default:  // undefined, tune request, real time
        return 0;
    }
}

// The notes sounding on each channel and key, oldest first: a queue per key
// kept as a vector and the index of its head, so pairing stays linear however
// many notes stack up on one key. Kept between tracks to reuse its memory.
class OpenNotes {
public:
    OpenNotes() : queues_(kKeys), heads_(kKeys, 0) {}

    void push(size_t key, uint32_t note) { queues_[key].push_back(note); }

    // The oldest note sounding on the key, taken off its queue; false when none.
    bool pop(size_t key, uint32_t& note) {
        std::vector<uint32_t>& queue = queues_[key];
        size_t& head = heads_[key];
        if (head == queue.size()) return false;
        note = queue[head++];
        if (head == queue.size()) {
            queue.clear();
            head = 0;
        }
        return true;
    }

    // Calls end(note) for every note still sounding, and empties the queues.
    template <class End>
    void closeAll(End end) {
        for (size_t key = 0; key < kKeys; ++key) {
            for (size_t i = heads_[key]; i < queues_[key].size(); ++i) end(queues_[key][i]);
            queues_[key].clear();
            heads_[key] = 0;
        }
    }

private:
    std::vector<std::vector<uint32_t>> queues_;
    std::vector<size_t> heads_;
};

struct TrackParser {
    const uint8_t* data;
    size_t size;
    size_t base;  // offset of the track's first byte in the file
    MidiTrack& track;
    std::vector<MidiTempo>& tempos;
    std::vector<MidiMeter>& meters;
    OpenNotes& open;
    const std::atomic<bool>* cancel;

    std::string parse() {
        size_t pos = 0;
        uint8_t status = 0;  // running status; 0 when none yet
        uint32_t untilCancelCheck = kCancelCheckEvents;
        bool ended = false;
        while (pos < size && !ended) {
            if (cancel && --untilCancelCheck == 0) {
                untilCancelCheck = kCancelCheckEvents;
                if (cancel->load(std::memory_order_relaxed)) return kReadCancelled;
            }
            const size_t eventStart = pos;
            const auto delta = readVariableLength(data, size, pos);
            if (!delta) return atByte("bad delta time", base + eventStart);
            tick += *delta;
            if (pos >= size) return atByte("truncated event", base + pos);
            uint8_t byte = data[pos];
            if (byte & 0x80) {
                ++pos;
            } else {
                if (!status) return atByte("running status without a status byte", base + pos);
                byte = status;
            }
            if (byte < 0xF0) {
                status = byte;
                if (std::string error = channelMessage(byte, pos); !error.empty()) return error;
                continue;
            }
            // Meta and system exclusive events leave running status as it is.
            if (byte == 0xF0 || byte == 0xF7) {
                const size_t lengthAt = pos;
                const auto length = readVariableLength(data, size, pos);
                if (!length || size - pos < *length)
                    return atByte("truncated system exclusive message", base + lengthAt);
                pos += *length;
            } else if (byte == 0xFF) {
                if (pos >= size) return atByte("truncated meta event", base + pos);
                const uint8_t type = data[pos++];
                const size_t lengthAt = pos;
                const auto length = readVariableLength(data, size, pos);
                if (!length || size - pos < *length) return atByte("truncated meta event", base + lengthAt);
                metaEvent(type, data + pos, *length);
                ended = type == 0x2F;
                pos += *length;
            } else {
                // A system message that belongs on the wire, not in a file:
                // step over it and its data bytes.
                for (int n = systemDataBytes(byte); n > 0 && pos < size && !(data[pos] & 0x80); --n) ++pos;
            }
        }
        // Notes still sounding end with the track.
        open.closeAll([&](uint32_t note) { track.notes[note].endTick = tick; });
        return {};
    }

    std::string channelMessage(uint8_t byte, size_t& pos) {
        const int kind = byte & 0xF0;
        const int channel = byte & 0x0F;
        const size_t length = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        if (size - pos < length) return atByte("truncated event", base + size);
        for (size_t i = 0; i < length; ++i)
            if (data[pos + i] & 0x80)
                return atByte(("data byte out of range (" + hexByte(data[pos + i]) + ")").c_str(), base + pos + i);
        const uint8_t key = data[pos];
        const uint8_t velocity = length > 1 ? data[pos + 1] : 0;
        pos += length;
        const size_t slot = size_t(channel) * 128 + key;
        if (kind == 0x90 && velocity > 0) {
            open.push(slot, uint32_t(track.notes.size()));
            track.notes.push_back({tick, tick, key, uint8_t(channel), velocity});
        } else if (kind == 0x80 || kind == 0x90) {
            uint32_t note = 0;
            if (open.pop(slot, note)) track.notes[note].endTick = tick;
        } else if (kind >= 0xB0) {
            track.controls.push_back({tick, byte, key, velocity});
        }
        return {};
    }

    void metaEvent(uint8_t type, const uint8_t* body, size_t length) {
        if (type == 0x51) {
            if (length != 3) return;
            const uint32_t micros = uint32_t(body[0]) << 16 | uint32_t(body[1]) << 8 | body[2];
            if (micros > 0) tempos.push_back({tick, micros});
        } else if (type == 0x58) {
            // Numerator, denominator as a power of two, then two bytes of
            // metronome detail that play no part here.
            if (length < 2 || body[0] == 0 || body[1] > 6) return;
            meters.push_back({tick, body[0], body[1]});
        } else if (type == 0x03 && track.name.empty()) {
            track.name.assign(reinterpret_cast<const char*>(body), std::min(length, kMaxTrackNameBytes));
        }
    }

    uint64_t tick = 0;  // of the event being read
};

}  // namespace

MidiReadResult readMidiFile(const uint8_t* data, size_t size, const std::atomic<bool>* cancel) {
    MidiReadResult result;
    MidiFile& file = result.file;
    auto fail = [&result](std::string reason) {
        result.file = {};
        result.error = std::move(reason);
        return std::move(result);
    };
    if (size < 14 || std::string_view(reinterpret_cast<const char*>(data), 4) != "MThd")
        return fail("not a standard MIDI file");
    const uint32_t headerLength = be32(data + 4);
    if (headerLength < 6 || headerLength > size - 8) return fail(atByte("truncated header", 4));
    file.format = be16(data + 8);
    const uint16_t trackCount = be16(data + 10);
    const uint16_t division = be16(data + 12);
    if (file.format > 2) return fail(atByte("unknown format", 8));
    if (division & 0x8000) {
        const int framesPerSecond = -static_cast<int8_t>(division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if (ticksPerFrame == 0) return fail(atByte("zero time division", 12));
        if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
            return fail(atByte("unknown SMPTE frame rate", 12));
        file.smpteTicksPerSecond = double(framesPerSecond == 29 ? 29.97 : framesPerSecond) * ticksPerFrame;
    } else {
        if (division == 0) return fail(atByte("zero time division", 12));
        file.ticksPerQuarter = division;
    }
    if (trackCount == 0) return fail(atByte("no tracks", 10));

    OpenNotes open;
    size_t pos = 8 + headerLength;
    while (file.tracks.size() < trackCount && file.tracks.size() < kMaxTracks) {
        if (size - pos < 8) return fail(atByte("truncated track", pos));
        const uint32_t length = be32(data + pos + 4);
        const bool isTrack = std::string_view(reinterpret_cast<const char*>(data + pos), 4) == "MTrk";
        const size_t chunkAt = pos;
        pos += 8;
        if (length > size - pos) return fail(atByte("chunk length beyond the end of the file", chunkAt + 4));
        if (isTrack) {
            MidiTrack& track = file.tracks.emplace_back();
            // A note takes at least three bytes (a delta and two data bytes
            // under running status): room for them all up front spares the
            // copies of a growing list (untouched room costs no memory).
            track.notes.reserve(length / 3);
            const std::string error = TrackParser{data + pos, length, pos, track, file.tempos, file.meters, open, cancel}.parse();
            if (!error.empty()) return fail(error);
        }
        pos += length;
    }
    std::stable_sort(file.tempos.begin(), file.tempos.end(),
                     [](const MidiTempo& a, const MidiTempo& b) { return a.tick < b.tick; });
    std::stable_sort(file.meters.begin(), file.meters.end(),
                     [](const MidiMeter& a, const MidiMeter& b) { return a.tick < b.tick; });
    return result;
}

}  // namespace lido::play
