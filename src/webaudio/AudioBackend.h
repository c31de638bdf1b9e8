#pragma once

#include <memory>
#include <string>
#include <vector>

#include "webaudio/AudioDevice.h"

namespace wa {

// The sound-card side of AudioDevice, kept in a module of its own that is
// opened when audio first starts: the system's audio libraries (a sound
// server's client, JACK, ALSA and the codecs they pull in) are then loaded
// by a program that plays, not at every start of one that has not yet.
// The module is built with the program, from the same sources, so the table
// may carry C++ types; the version guards against a stale copy.
struct AudioBackend {
    static constexpr int kVersion = 1;
    int version = kVersion;
    std::unique_ptr<AudioDevice> (*openOutput)(const AudioOutputRequest& request, std::string* whyNot) = nullptr;
    std::vector<std::string> (*apiNames)() = nullptr;
    bool (*isApiName)(const std::string& name) = nullptr;
    std::vector<AudioOutputInfo> (*listOutputs)() = nullptr;
};

// The name of the function the module exports, returning its table.
inline constexpr const char* kAudioBackendEntry = "lido_audio_backend";
using AudioBackendEntry = const AudioBackend* (*)();

// The module's table, opened on the first call; null (with the reason) when
// the module cannot be found or loaded. Any thread.
const AudioBackend* audioBackend(std::string* whyNot = nullptr);

}  // namespace wa
