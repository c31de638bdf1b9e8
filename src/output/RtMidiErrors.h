#pragma once

#include <RtMidi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lido {

// RtMidi reports errors here instead of throwing once a callback is set.
// Only the most recent error of a client is kept, in the string passed as
// user data, for the caller to read.
inline void keepRtMidiError(RtMidiError::Type type, const std::string& text, void* userData) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    *static_cast<std::string*>(userData) = text;
}

// The installed RtMidi was built with the ALSA sequencer.
inline bool rtMidiHasAlsa() {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), RtMidi::LINUX_ALSA) != apis.end();
}

}  // namespace lido
