#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lido {

// One sampled variant of an instrument: `type` is the kind of sample player
// ("splendid-piano", "electric-piano", "drum-machine", "soundfont"), `sf` the
// General MIDI instrument name for the "soundfont" kind.
struct SoundVariant {
    const char* key;
    const char* type;
    const char* sf;
    const char* label;
};

// Which preset of a General MIDI SoundFont plays a variant.
struct PresetRequest {
    int bank = 0;
    int program = 0;
    // In `bank`, a preset whose name contains this is preferred to `program`
    // (the TR-808 kit of the drum machine); empty for none.
    std::string preferredName;
};

// Every variant, keyed "instrument:variant", in the selector's order.
const std::vector<SoundVariant>& soundVariantTable();
const SoundVariant* findSoundVariant(std::string_view key);
// (key, label) of each variant of an instrument, in table order.
std::vector<std::pair<std::string, std::string>> variantsForInstrument(std::string_view instrumentId);

// "C4" → 60, "A4" → 69; a name that is not letter, optional '#', one octave
// digit gives 60.
int noteToMidi(std::string_view note);

// The program number (0-127) of a General MIDI instrument named as the
// soundfont collections file it ("acoustic_grand_piano"), or -1.
int generalMidiProgram(std::string_view name);

// The SoundFont preset a variant's kind plays.
PresetRequest presetFor(const SoundVariant& variant);

}  // namespace lido
