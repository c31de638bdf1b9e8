/*
 * Maps the selector's variant keys to General MIDI SoundFont presets: a fixed variant table with
 * lookups by key and by instrument prefix, note-name to MIDI key conversion, and a name-to-program
 * index. presetFor turns a variant's type into a PresetRequest. The drum machine asks bank 128 for
 * a kit whose name holds "808", and every "soundfont" variant asks bank 0 for the program its sf
 * name indexes.
 */
#include "audio/SoundVariants.h"

#include <array>

namespace lido {

namespace {

// The General MIDI instrument table, by program number.
constexpr std::array<const char*, 128> kGeneralMidi = {
    "acoustic_grand_piano", "bright_acoustic_piano", "electric_grand_piano", "honkytonk_piano",
    "electric_piano_1", "electric_piano_2", "harpsichord", "clavinet",
    "celesta", "glockenspiel", "music_box", "vibraphone",
    "marimba", "xylophone", "tubular_bells", "dulcimer",
    "drawbar_organ", "percussive_organ", "rock_organ", "church_organ",
    "reed_organ", "accordion", "harmonica", "tango_accordion",
    "acoustic_guitar_nylon", "acoustic_guitar_steel", "electric_guitar_jazz", "electric_guitar_clean",
    "electric_guitar_muted", "overdriven_guitar", "distortion_guitar", "guitar_harmonics",
    "acoustic_bass", "electric_bass_finger", "electric_bass_pick", "fretless_bass",
    "slap_bass_1", "slap_bass_2", "synth_bass_1", "synth_bass_2",
    "violin", "viola", "cello", "contrabass",
    "tremolo_strings", "pizzicato_strings", "orchestral_harp", "timpani",
    "string_ensemble_1", "string_ensemble_2", "synth_strings_1", "synth_strings_2",
    "choir_aahs", "voice_oohs", "synth_choir", "orchestra_hit",
    "trumpet", "trombone", "tuba", "muted_trumpet",
    "french_horn", "brass_section", "synth_brass_1", "synth_brass_2",
    "soprano_sax", "alto_sax", "tenor_sax", "baritone_sax",
    "oboe", "english_horn", "bassoon", "clarinet",
    "piccolo", "flute", "recorder", "pan_flute",
    "blown_bottle", "shakuhachi", "whistle", "ocarina",
    "lead_1_square", "lead_2_sawtooth", "lead_3_calliope", "lead_4_chiff",
    "lead_5_charang", "lead_6_voice", "lead_7_fifths", "lead_8_bass__lead",
    "pad_1_new_age", "pad_2_warm", "pad_3_polysynth", "pad_4_choir",
    "pad_5_bowed", "pad_6_metallic", "pad_7_halo", "pad_8_sweep",
    "fx_1_rain", "fx_2_soundtrack", "fx_3_crystal", "fx_4_atmosphere",
    "fx_5_brightness", "fx_6_goblins", "fx_7_echoes", "fx_8_scifi",
    "sitar", "banjo", "shamisen", "koto",
    "kalimba", "bagpipe", "fiddle", "shanai",
    "tinkle_bell", "agogo", "steel_drums", "woodblock",
    "taiko_drum", "melodic_tom", "synth_drum", "reverse_cymbal",
    "guitar_fret_noise", "breath_noise", "seashore", "bird_tweet",
    "telephone_ring", "helicopter", "applause", "gunshot",
};

// The percussion bank; SoundFontPlayer puts any preset from this bank on its drum channel.
constexpr int kDrumBank = 128;
constexpr int kAcousticGrand = 0;
constexpr int kElectricPiano1 = 4;
constexpr int kStandardKit = 0;

}  // namespace

const std::vector<SoundVariant>& soundVariantTable() {
    // A function-local static built on first call and never changed, so the pointers
    // findSoundVariant returns stay valid for the rest of the program.
    static const std::vector<SoundVariant> table{
        {"piano:grand", "splendid-piano", "", "Grand Piano"},
        {"piano:electric", "electric-piano", "", "Electric Piano"},
        {"piano:bright", "soundfont", "bright_acoustic_piano", "Bright Piano"},
        {"piano:honkytonk", "soundfont", "honkytonk_piano", "Honky-Tonk"},
        {"guitar:nylon", "soundfont", "acoustic_guitar_nylon", "Nylon Guitar"},
        {"guitar:steel", "soundfont", "acoustic_guitar_steel", "Steel Guitar"},
        {"guitar:electric-clean", "soundfont", "electric_guitar_clean", "Electric Clean"},
        {"guitar:electric-jazz", "soundfont", "electric_guitar_jazz", "Jazz Guitar"},
        {"guitar:electric-muted", "soundfont", "electric_guitar_muted", "Muted Guitar"},
        {"guitar:overdriven", "soundfont", "overdriven_guitar", "Overdriven"},
        {"guitar:distortion", "soundfont", "distortion_guitar", "Distortion"},
        {"harmonium:drawbar", "soundfont", "drawbar_organ", "Drawbar Organ"},
        {"harmonium:church", "soundfont", "church_organ", "Church Organ"},
        {"harmonium:rock", "soundfont", "rock_organ", "Rock Organ"},
        {"harmonium:reed", "soundfont", "reed_organ", "Reed Organ"},
        {"harmonium:percussive", "soundfont", "percussive_organ", "Percussive Organ"},
        {"sitar:sampled", "soundfont", "sitar", "Sampled Sitar"},
        {"sitar:strings", "soundfont", "string_ensemble_1", "String Ensemble"},
        {"sitar:pizzicato", "soundfont", "pizzicato_strings", "Pizzicato"},
        {"sitar:tremolo", "soundfont", "tremolo_strings", "Tremolo Strings"},
        {"drums:machine", "drum-machine", "", "Drum Machine"},
        {"drums:synth", "soundfont", "synth_drum", "Synth Drums"},
        {"drums:taiko", "soundfont", "taiko_drum", "Taiko"},
    };
    return table;
}

const SoundVariant* findSoundVariant(std::string_view key) {
    for (const SoundVariant& v : soundVariantTable())
        if (key == v.key) return &v;
    return nullptr;
}

std::vector<std::pair<std::string, std::string>> variantsForInstrument(std::string_view instrumentId) {
    std::vector<std::pair<std::string, std::string>> out;
    // The colon keeps an id from matching a longer name that shares its start: "drums" matches
    // "drums:taiko" but not "drumsX:a".
    const std::string prefix = std::string(instrumentId) + ":";
    for (const SoundVariant& v : soundVariantTable())
        if (std::string_view(v.key).starts_with(prefix)) out.emplace_back(v.key, v.label);
    return out;
}

int noteToMidi(std::string_view note) {
    static constexpr std::array<std::string_view, 12> kPitchNames = {"C", "C#", "D", "D#", "E", "F",
                                                                     "F#", "G", "G#", "A", "A#", "B"};
    // Only the last character is read as the octave, so "C10" leaves pitch "C1", which no name
    // matches, and gives 60.
    if (note.size() < 2) return 60;
    const char octave = note.back();
    if (octave < '0' || octave > '9') return 60;
    const std::string_view pitch = note.substr(0, note.size() - 1);
    for (size_t i = 0; i < kPitchNames.size(); ++i)
        if (pitch == kPitchNames[i]) return (octave - '0' + 1) * 12 + static_cast<int>(i);
    return 60;
}

int generalMidiProgram(std::string_view name) {
    // The array index is the program number: "sitar" is at 104 and "taiko_drum" at 116.
    for (size_t i = 0; i < kGeneralMidi.size(); ++i)
        if (name == kGeneralMidi[i]) return static_cast<int>(i);
    // presetFor passes -1 on, and findPreset then finds no preset because the program is outside
    // 0-127.
    return -1;
}

PresetRequest presetFor(const SoundVariant& variant) {
    const std::string_view type = variant.type;
    // Both built-in piano kinds take bank 0 presets of the SoundFont: program 0 here, program 4 on
    // the next line.
    if (type == "splendid-piano") return {0, kAcousticGrand, {}};
    if (type == "electric-piano") return {0, kElectricPiano1, {}};
    // findPreset first looks in bank 128 for a preset whose name contains "808", then falls back
    // to program 0 there.
    if (type == "drum-machine") return {kDrumBank, kStandardKit, "808"};
    // Every other type, "soundfont" included, looks up its sf name: "taiko_drum" asks for bank 0,
    // program 116. An empty or unknown sf asks for program -1.
    return {0, generalMidiProgram(variant.sf), {}};
}

}  // namespace lido
