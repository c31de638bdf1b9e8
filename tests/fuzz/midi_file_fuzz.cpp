// Any bytes as a MIDI file: the import either gives a playable song or one
// reason, and never crashes, hangs or grows without bound.
#include <cstdint>
#include <cstdlib>

#include "play/MidiImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const lido::play::ImportedSong imported = lido::play::importMidiSong(data, size, "fuzz.mid");
    if (imported.ok() == imported.song.notes.empty()) std::abort();
    for (const auto& note : imported.song.notes)
        if (note.duration < 0 || note.note.empty()) std::abort();
    return 0;
}
