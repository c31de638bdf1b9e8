#include "play/MidiFileReader.h"

#include <algorithm>
#include <string_view>

#include "play/VariableLengthQuantity.h"

namespace lido::play {

namespace {

constexpr size_t kMaxTracks = 4096;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

struct TrackParser {
    const uint8_t* data;
    size_t size;
    MidiTrack& track;
    std::vector<MidiTempo>& tempos;

    std::string parse() {
        size_t pos = 0;
        uint64_t tick = 0;
        uint8_t status = 0;  // running status; 0 when none
        // Notes sounding, per channel and key, oldest first.
        std::vector<std::vector<size_t>> open(16 * 128);
        auto close = [&](int channel, int key) {
            std::vector<size_t>& sounding = open[size_t(channel * 128 + key)];
            if (sounding.empty()) return;
            track.notes[sounding.front()].endTick = tick;
            sounding.erase(sounding.begin());
        };
        bool ended = false;
        while (pos < size && !ended) {
            const auto delta = readVariableLength(data, size, pos);
            if (!delta) return "bad delta time";
            tick += *delta;
            if (pos >= size) return "truncated event";
            uint8_t byte = data[pos];
            if (byte & 0x80) {
                ++pos;
            } else {
                if (!status) return "running status without a status byte";
                byte = status;
            }
            if (byte < 0xF0) {
                status = byte;
                const int kind = byte & 0xF0;
                const int channel = byte & 0x0F;
                const size_t length = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
                if (size - pos < length) return "truncated event";
                for (size_t i = 0; i < length; ++i)
                    if (data[pos + i] & 0x80) return "data byte out of range";
                const uint8_t key = data[pos];
                const uint8_t velocity = length > 1 ? data[pos + 1] : 0;
                pos += length;
                if (kind == 0x90 && velocity > 0) {
                    open[size_t(channel * 128 + key)].push_back(track.notes.size());
                    track.notes.push_back({tick, tick, key, uint8_t(channel)});
                } else if (kind == 0x80 || kind == 0x90) {
                    close(channel, key);
                }
                continue;
            }
            // System messages cancel running status.
            status = 0;
            if (byte == 0xF0 || byte == 0xF7) {
                const auto length = readVariableLength(data, size, pos);
                if (!length || size - pos < *length) return "truncated system exclusive message";
                pos += *length;
            } else if (byte == 0xFF) {
                if (pos >= size) return "truncated meta event";
                const uint8_t type = data[pos++];
                const auto length = readVariableLength(data, size, pos);
                if (!length || size - pos < *length) return "truncated meta event";
                const uint8_t* body = data + pos;
                pos += *length;
                if (type == 0x2F) ended = true;
                else if (type == 0x51) {
                    if (*length != 3) return "bad tempo event";
                    const uint32_t micros = uint32_t(body[0]) << 16 | uint32_t(body[1]) << 8 | body[2];
                    if (micros == 0) return "zero tempo";
                    tempos.push_back({tick, micros});
                } else if (type == 0x03 && track.name.empty()) {
                    track.name.assign(reinterpret_cast<const char*>(body), std::min<size_t>(*length, 64));
                }
            } else {
                return "unknown status byte";
            }
        }
        // Notes still sounding end with the track.
        for (const auto& sounding : open)
            for (size_t i : sounding) track.notes[i].endTick = tick;
        return {};
    }
};

}  // namespace

MidiReadResult readMidiFile(const uint8_t* data, size_t size) {
    MidiReadResult result;
    MidiFile& file = result.file;
    auto fail = [&result](const char* reason) {
        result.file = {};
        result.error = reason;
        return result;
    };
    if (size < 14 || std::string_view(reinterpret_cast<const char*>(data), 4) != "MThd")
        return fail("not a standard MIDI file");
    const uint32_t headerLength = be32(data + 4);
    if (headerLength < 6 || headerLength > size - 8) return fail("truncated header");
    file.format = be16(data + 8);
    const uint16_t trackCount = be16(data + 10);
    const uint16_t division = be16(data + 12);
    if (file.format > 2) return fail("unknown format");
    if (division & 0x8000) {
        const int framesPerSecond = -static_cast<int8_t>(division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if (ticksPerFrame == 0) return fail("zero time division");
        if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
            return fail("unknown SMPTE frame rate");
        file.smpteTicksPerSecond = double(framesPerSecond == 29 ? 29.97 : framesPerSecond) * ticksPerFrame;
    } else {
        if (division == 0) return fail("zero time division");
        file.ticksPerQuarter = division;
    }
    if (trackCount == 0) return fail("no tracks");

    size_t pos = 8 + headerLength;
    while (file.tracks.size() < trackCount && file.tracks.size() < kMaxTracks) {
        if (size - pos < 8) return fail("truncated track");
        const uint32_t length = be32(data + pos + 4);
        const bool isTrack = std::string_view(reinterpret_cast<const char*>(data + pos), 4) == "MTrk";
        pos += 8;
        if (length > size - pos) return fail("chunk length beyond the end of the file");
        if (isTrack) {
            MidiTrack& track = file.tracks.emplace_back();
            const std::string error = TrackParser{data + pos, length, track, file.tempos}.parse();
            if (!error.empty()) return fail(error.c_str());
        }
        pos += length;
    }
    std::stable_sort(file.tempos.begin(), file.tempos.end(),
                     [](const MidiTempo& a, const MidiTempo& b) { return a.tick < b.tick; });
    return result;
}

}  // namespace lido::play
