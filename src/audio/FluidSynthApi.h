#pragma once

#include <fluidsynth.h>

#include <string>

namespace lido {

// The FluidSynth functions the SoundFont player and the song's band call.
#define LIDO_FLUIDSYNTH_FUNCTIONS(X)                                                                           \
    X(new_fluid_settings) X(delete_fluid_settings) X(fluid_settings_setint) X(fluid_settings_setnum)           \
    X(new_fluid_synth) X(delete_fluid_synth) X(fluid_synth_sfload) X(fluid_synth_get_sfont_by_id)              \
    X(fluid_sfont_iteration_start) X(fluid_sfont_iteration_next) X(fluid_sfont_get_preset)                     \
    X(fluid_preset_get_name) X(fluid_preset_get_banknum) X(fluid_preset_get_num) X(fluid_synth_program_select) \
    X(fluid_synth_noteon) X(fluid_synth_noteoff) X(fluid_synth_all_sounds_off) X(fluid_synth_write_float)      \
    X(fluid_synth_get_active_voice_count) X(fluid_synth_get_voicelist) X(fluid_voice_is_on)                    \
    X(fluid_voice_get_actual_key) X(fluid_voice_get_actual_velocity) X(fluid_settings_setstr)                   \
    X(fluid_synth_get_program) X(fluid_synth_bank_select) X(fluid_synth_program_change) X(fluid_synth_cc)      \
    X(fluid_synth_channel_pressure) X(fluid_synth_pitch_bend)

// FluidSynth, loaded when a sampled sound is first asked for: the library and
// what it pulls in (sound servers, codecs, glib) are most of a start's
// loading otherwise, for a feature many sessions never use.
struct FluidSynthApi {
#define LIDO_FLUIDSYNTH_POINTER(name) decltype(&::name) name = nullptr;
    LIDO_FLUIDSYNTH_FUNCTIONS(LIDO_FLUIDSYNTH_POINTER)
#undef LIDO_FLUIDSYNTH_POINTER
};

// Loads the library on the first call (any thread); null, with the reason,
// when it cannot be loaded.
const FluidSynthApi* fluidSynth(std::string* whyNot = nullptr);

// Settings for a synthesizer the render thread alone plays: no lock, samples
// read when a preset is chosen, no reverb or chorus of its own (the master
// chain has its reverb), one core. The caller deletes them.
fluid_settings_t* newRenderThreadSettings(const FluidSynthApi& fs, double sampleRate, int polyphony, double gain);

}  // namespace lido
