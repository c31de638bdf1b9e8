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
    static const Loaded loaded = [] {
        Loaded l;
        wa::SystemLibraries library({LIDO_FLUIDSYNTH_SONAME});
        if (!library.open(&l.error))
            return l;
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

}  // namespace lido
