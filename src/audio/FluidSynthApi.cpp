/*
 * Loads the FluidSynth library once and resolves each listed function into one shared table, then
 * builds settings for a synthesizer played from one thread. The first fluidSynth call does the
 * loading, and every later call returns the same table or repeats the same error.
 */
#include "audio/FluidSynthApi.h"

#include "webaudio/SystemLibrary.h"

namespace lido {

const FluidSynthApi* fluidSynth(std::string* whyNot)
{
    struct Loaded {
        FluidSynthApi api;
        std::string error;
        bool ok = false;
    };
    // A function-local static is initialised once even when first calls come at the same time, and
    // a failure is kept rather than retried.
    static const Loaded loaded = [] {
        Loaded l;
        wa::SystemLibraries library({LIDO_FLUIDSYNTH_SONAME});
        if (!library.open(&l.error))
            return l;
// Stops at the first function that fails to resolve, leaving ok false with that function's error.
#define LIDO_FLUIDSYNTH_RESOLVE(name)                  \
    if (!library.resolve(#name, l.api.name, &l.error)) \
        return l;
        LIDO_FLUIDSYNTH_FUNCTIONS(LIDO_FLUIDSYNTH_RESOLVE)
#undef LIDO_FLUIDSYNTH_RESOLVE
        l.ok = true;
        return l;
    }();
    if (!loaded.ok) {
        if (whyNot)
            *whyNot = loaded.error;
        return nullptr;
    }
    return &loaded.api;
}

fluid_settings_t* newRenderThreadSettings(const FluidSynthApi& fs, double sampleRate, int polyphony, double gain) {
    fluid_settings_t* s = fs.new_fluid_settings();
    if (!s) return nullptr;
    fs.fluid_settings_setint(s, "synth.threadsafe-api", 0);
    fs.fluid_settings_setint(s, "synth.dynamic-sample-loading", 1);
    fs.fluid_settings_setint(s, "synth.lock-memory", 0);
    fs.fluid_settings_setint(s, "synth.reverb.active", 0);
    fs.fluid_settings_setint(s, "synth.chorus.active", 0);
    fs.fluid_settings_setint(s, "synth.polyphony", polyphony);
    fs.fluid_settings_setint(s, "synth.cpu-cores", 1);
    fs.fluid_settings_setnum(s, "synth.sample-rate", sampleRate);
    fs.fluid_settings_setnum(s, "synth.gain", gain);
    return s;
}

}  // namespace lido
