// Any bytes as a MIDI file: the import either gives a playable song or one
// reason, and never crashes, hangs or grows without bound.
//
// Inputs are short (./fuzz.sh caps them at 4096 bytes), while the faults of
// size (time or memory that grows faster than the file) show only in files
// of megabytes. So an input that starts with the byte 0xA5 is a recipe for a
// large file: the next three bytes give a repeat count, the rest a body of
// track events, and the file made is a format-0 header and one track whose
// events are the body that many times over, up to the reader's real limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "play/MidiImport.h"

namespace {

constexpr uint8_t kRecipe = 0xA5;

std::vector<uint8_t> grow(const uint8_t* data, size_t size) {
    const size_t repeats = size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3];
    const uint8_t* body = data + 4;
    const size_t bodySize = size - 4;
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
    const size_t room = lido::play::kMaxMidiFileBytes - file.size();
    const size_t count = bodySize == 0 ? 0 : std::min(repeats, room / bodySize);
    file.reserve(file.size() + count * bodySize);
    for (size_t i = 0; i < count; ++i) file.insert(file.end(), body, body + bodySize);
    const uint32_t length = uint32_t(file.size() - 22);
    file[18] = uint8_t(length >> 24);
    file[19] = uint8_t(length >> 16);
    file[20] = uint8_t(length >> 8);
    file[21] = uint8_t(length);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> grown;
    if (size >= 4 && data[0] == kRecipe) {
        grown = grow(data, size);
        data = grown.data();
        size = grown.size();
    }
    const lido::play::ImportedSong imported = lido::play::importMidiSong(data, size, "fuzz.mid");
    if (imported.ok() == imported.song.notes.empty()) std::abort();
    for (const auto& note : imported.song.notes)
        if (note.duration < 0 || note.note.empty()) std::abort();
    return 0;
}
