#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bridge {

enum class AngleSource { sensor, simulate, standardInput };

struct BridgeOptions {
    AngleSource source = AngleSource::sensor;
    int port = 8765;  // 0: any free port
    std::vector<std::string> allowedOrigins;
    double maxFramesPerSecond = 60;
    std::string iioRoot = "/sys/bus/iio/devices";
    double sweepSeconds = 8;  // one full swing 30 -> 150 -> 30 with --simulate
    // The lid as MIDI controller N (0-119) on channel C (1-16) of the port
    // "Lidophone Lid"; none: no MIDI.
    std::optional<int> midiController;
    int midiChannel = 1;
    bool help = false;
};

// The command line (without the program name); on a mistake, none and one
// line saying what is wrong in `error`.
std::optional<BridgeOptions> parseBridgeOptions(const std::vector<std::string>& args, std::string& error);

extern const char* const bridgeUsage;

}  // namespace bridge
