/*
 * Loads the FFmpeg and libsndfile libraries on first use and fills the function tables declared
 * with them. Each getter keeps its result in a function-local static: either success, or the error
 * text. C++ initializes that static once, even when threads call at the same time. A failed load
 * is therefore never retried, and every later caller gets the same reason.
 */
#include "record/ExportLibraries.h"

#include "webaudio/SystemLibrary.h"

namespace lido {

namespace {

template <class Api>
struct Loaded {
    Api api;
    std::string error;
    bool ok = false;

    const Api* get(std::string* whyNot) const
    {
        if (!ok && whyNot)
            *whyNot = error;
        return ok ? &api : nullptr;
    }
};

// Stops filling at the first symbol that cannot be resolved, returning the table with ok still
// false and the reason resolve wrote into error.
#define LIDO_EXPORT_RESOLVE(name)                         \
    if (!libraries.resolve(#name, l.api.name, &l.error)) \
        return l;

}  // namespace

const LibAvApi* libAv(std::string* whyNot)
{
    static const Loaded<LibAvApi> loaded = [] {
        Loaded<LibAvApi> l;
        wa::SystemLibraries libraries(
            {LIDO_AVFORMAT_SONAME, LIDO_AVCODEC_SONAME, LIDO_AVUTIL_SONAME, LIDO_SWRESAMPLE_SONAME});
        if (!libraries.open(&l.error))
            return l;
        LIDO_LIBAV_FUNCTIONS(LIDO_EXPORT_RESOLVE)
        l.ok = true;
        return l;
    }();
    return loaded.get(whyNot);
}

const SndfileApi* sndfile(std::string* whyNot)
{
    static const Loaded<SndfileApi> loaded = [] {
        Loaded<SndfileApi> l;
        wa::SystemLibraries libraries({LIDO_SNDFILE_SONAME});
        if (!libraries.open(&l.error))
            return l;
        LIDO_SNDFILE_FUNCTIONS(LIDO_EXPORT_RESOLVE)
        l.ok = true;
        return l;
    }();
    return loaded.get(whyNot);
}

}  // namespace lido
