/*
 * Writes planar float audio as an IEEE-float WAV and reads float or 16-bit PCM WAV files back into
 * planar channels. The writer builds the whole header in a string with little-endian helpers, then
 * interleaves the channels in pieces so only one piece is held in memory. The reader loads the
 * whole file, walks the RIFF chunks, takes the sample format from "fmt " and decodes the first
 * "data" chunk it meets after it.
 */
#include "Wav.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <cstring>
#include <fstream>

namespace lido {
namespace {

// RIFF stores every number little-endian, so these helpers write and read byte by byte, whatever
// the host's byte order.
void put32(std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); }
void put16(std::string& s, uint16_t v) { for (int i = 0; i < 2; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); }
uint32_t get32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool writeWav(const std::string& path, const WavData& wav, std::string* error) {
    std::vector<const float*> channels;
    for (const auto& channel : wav.channels) channels.push_back(channel.data());
    return writeWav(path, wav.sampleRate, channels, wav.frames(), error);
}

bool writeWav(const std::string& path, int sampleRate, const std::vector<const float*>& channels, size_t frames,
              std::string* error) {
    // 4 for "WAVE", 26 for the fmt chunk's 8-byte header plus its 18-byte body, 12 for the fact
    // chunk and 8 for the data chunk's header: 50 bytes.
    constexpr uint64_t headerBytes = 4 + 26 + 12 + 8;  // after "RIFF" and its size
    const uint64_t channelCount = channels.size();
    const uint64_t dataBytes = uint64_t(frames) * channelCount * 4;
    // Sizes are worked in 64 bits so this test cannot itself overflow; the channel cap keeps the
    // block align (count * 4) inside its 16-bit field, at most 16383 channels.
    if (channelCount == 0 || channelCount > 0xffff / 4 || sampleRate <= 0 ||
        dataBytes + headerBytes > std::numeric_limits<uint32_t>::max()) {
        if (error) *error = "cannot write " + path + ": the audio would pass the 4 GiB a WAV file can hold";
        return false;
    }
    const auto count = static_cast<uint32_t>(channelCount);
    std::string h;
    h += "RIFF";
    put32(h, static_cast<uint32_t>(headerBytes + dataBytes));
    h += "WAVE";
    h += "fmt ";
    // An 18-byte body carries the trailing cbSize field written as 0 below, which non-PCM formats
    // include.
    put32(h, 18);
    put16(h, 3);  // IEEE float
    put16(h, static_cast<uint16_t>(count));
    put32(h, static_cast<uint32_t>(sampleRate));
    // Byte rate, for example 48000 Hz * 2 channels * 4 bytes = 384000.
    put32(h, static_cast<uint32_t>(uint64_t(sampleRate) * count * 4));
    put16(h, static_cast<uint16_t>(count * 4));
    put16(h, 32);
    put16(h, 0);
    // Non-PCM WAV files carry a fact chunk with the frame count per channel.
    h += "fact";
    put32(h, 4);
    put32(h, static_cast<uint32_t>(frames));
    h += "data";
    put32(h, static_cast<uint32_t>(dataBytes));
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    constexpr size_t piece = 8192;
    // One piece of 8192 frames; for stereo that is 16384 floats, 64 KiB.
    std::vector<float> interleaved(piece * count);
    // The loop stops early once the stream fails; the check after it reports that.
    for (size_t first = 0; first < frames && out; first += piece) {
        const size_t n = std::min(piece, frames - first);
        for (size_t f = 0; f < n; ++f)
            for (uint32_t c = 0; c < count; ++c) interleaved[f * count + c] = channels[c][first + f];
        out.write(reinterpret_cast<const char*>(interleaved.data()), static_cast<std::streamsize>(n * count * 4));
    }
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool readWav(const std::string& path, WavData& wav, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // The RIFF size field is not used; chunks are walked up to the end of the bytes actually read.
    if (bytes.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return fail("not a WAV file");
    size_t pos = 12;
    int format = 0, channels = 0, bits = 0;
    while (pos + 8 <= bytes.size()) {
        const uint32_t size = get32(p + pos + 4);
        const unsigned char* body = p + pos + 8;
        if (pos + 8 + size > bytes.size()) return fail("truncated chunk");
        if (std::memcmp(p + pos, "fmt ", 4) == 0 && size >= 16) {
            format = get16(body);
            channels = get16(body + 2);
            wav.sampleRate = static_cast<int>(get32(body + 4));
            bits = get16(body + 14);
            // For WAVE_FORMAT_EXTENSIBLE, the first two bytes of the sub-format at body offset 24
            // hold the real format code.
            if (format == 0xFFFE && size >= 26) format = get16(body + 24);
        } else if (std::memcmp(p + pos, "data", 4) == 0) {
            if (channels <= 0) return fail("data before format");
            const bool isFloat = format == 3 && bits == 32;
            const bool isPcm16 = format == 1 && bits == 16;
            if (!isFloat && !isPcm16) return fail("unsupported sample format");
            const size_t frameBytes = static_cast<size_t>(channels) * (isFloat ? 4 : 2);
            // A trailing partial frame is dropped: 10 bytes of stereo 16-bit audio (4-byte frames)
            // give 2 frames.
            const size_t frames = size / frameBytes;
            wav.channels.assign(static_cast<size_t>(channels), std::vector<float>(frames));
            for (size_t f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c) {
                    const unsigned char* s = body + f * frameBytes + static_cast<size_t>(c) * (isFloat ? 4 : 2);
                    float v;
                    if (isFloat) {
                        const uint32_t u = get32(s);
                        std::memcpy(&v, &u, 4);
                    } else {
                        // Dividing by 32768 maps -32768 to -1.0 and 32767 to about 0.99997.
                        v = static_cast<int16_t>(get16(s)) / 32768.f;
                    }
                    wav.channels[static_cast<size_t>(c)][f] = v;
                }
            return true;
        }
        // Chunks are padded to an even length, so an odd size skips one extra byte: size 5
        // advances 14.
        pos += 8 + size + (size & 1);
    }
    return fail("no data chunk");
}

}  // namespace lido
