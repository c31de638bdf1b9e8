#pragma once

#include <functional>
#include <string>
#include <vector>

#include "webaudio/AudioDevice.h"

namespace lido {

// What the user asked for on the command line.
struct CommandLine {
    bool help = false;
    bool listAudioDevices = false;
    wa::AudioOutputRequest audio;
    // Arguments that are not options, in order (files to open).
    std::vector<std::string> positional;
    // One line saying what is wrong; empty when the line is good.
    std::string error;
    // The error is an option this parser does not know (which may be one
    // of Qt's own, before Qt has taken those out).
    bool unknownOption = false;

    bool ok() const { return error.empty(); }
};

// `arguments` excludes the program name. `isAudioApi` says whether a name is
// an audio API this build has ("alsa", "pulse", "jack", ...).
CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             const std::function<bool(const std::string&)>& isAudioApi);

// The text `--help` prints.
std::string commandLineUsage();

// The exit status for a command line that cannot run.
constexpr int kBadCommandLine = 2;

}  // namespace lido
