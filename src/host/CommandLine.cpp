/*
 * Parses the program's arguments into a CommandLine, stopping at the first bad option with a
 * one-line error, and supplies the help text. Arguments that do not start with '-', a lone "-",
 * and everything after "--" are kept in order as positional. An option may take its value inline
 * after '=' or as the next argument. The audio API name is checked through the caller's
 * isAudioApi, and numeric values go through wholeNumber with fixed inclusive ranges.
 */
#include "host/CommandLine.h"

#include <cstdint>
#include <optional>

namespace lido {
namespace {

// Inclusive limits for --buffer-frames and --sample-rate; the usage text states the same numbers.
constexpr unsigned kMinBufferFrames = 16, kMaxBufferFrames = 8192;
constexpr unsigned kMinSampleRate = 8000, kMaxSampleRate = 384000;

// Accepts only plain decimal digits within lo to hi, with no sign or spaces. At most nine
// characters keeps the value below 10^9, so the sum cannot overflow, and leading zeros count
// toward that length: "0128" is 128, but "0000000128" is refused.
std::optional<unsigned> wholeNumber(const std::string& text, unsigned lo, unsigned hi) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value < lo || value > hi) return std::nullopt;
    return static_cast<unsigned>(value);
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             const std::function<bool(const std::string&)>& isAudioApi) {
    CommandLine line;
    // Sets the error and returns the line as filled so far; every caller returns it at once, so no
    // later argument is read.
    auto fail = [&](std::string why) {
        line.error = std::move(why);
        return line;
    };
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string arg = arguments[i];
        // An empty string and a lone "-" count as positional, as does every argument once "--" has
        // been seen.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            line.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" and "--name value" are the same.
        std::optional<std::string> inlineValue;
        // Only long options are split at '=': "--sample-rate=48000" becomes "--sample-rate" with
        // value "48000", while "-h=x" stays whole and is reported as unknown.
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        // Takes the inline value, else consumes the next argument by advancing i even if it starts
        // with '-': "--buffer-frames --help" reads "--help" as the value and fails the range
        // check.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < arguments.size()) return arguments[++i];
            return std::nullopt;
        };
        // A flag refuses only an inline value; an argument after it is read as an argument of its
        // own.
        auto noValue = [&] { return !inlineValue; };

        if (arg == "--help" || arg == "-h") {
            if (!noValue()) return fail(arg + " takes no value");
            line.help = true;
        } else if (arg == "--list-audio-devices") {
            if (!noValue()) return fail(arg + " takes no value");
            line.listAudioDevices = true;
        } else if (arg == "--audio-device") {
            const auto name = value();
            if (!name || name->empty())
                return fail("--audio-device needs API or API:DEVICE (see --list-audio-devices)");
            // Everything before the first colon is the API: "alsa:hw:0" gives API "alsa" and
            // device "hw:0", while "pulse" alone leaves the device empty.
            const size_t colon = name->find(':');
            const std::string api = name->substr(0, colon);
            if (!isAudioApi(api))
                return fail("--audio-device: no audio API named \"" + api + "\" (see --list-audio-devices)");
            line.audio.api = api;
            line.audio.device = colon == std::string::npos ? std::string() : name->substr(colon + 1);
        } else if (arg == "--buffer-frames") {
            const auto text = value();
            const auto frames = text ? wholeNumber(*text, kMinBufferFrames, kMaxBufferFrames) : std::nullopt;
            if (!frames)
                return fail("--buffer-frames needs a whole number of frames from " + std::to_string(kMinBufferFrames) +
                            " to " + std::to_string(kMaxBufferFrames) + (text ? ", not \"" + *text + "\"" : ""));
            line.audio.bufferFrames = *frames;
        } else if (arg == "--sample-rate") {
            const auto text = value();
            const auto rate = text ? wholeNumber(*text, kMinSampleRate, kMaxSampleRate) : std::nullopt;
            if (!rate)
                return fail("--sample-rate needs a whole number of hertz from " + std::to_string(kMinSampleRate) +
                            " to " + std::to_string(kMaxSampleRate) + (text ? ", not \"" + *text + "\"" : ""));
            line.audio.sampleRate = *rate;
        } else {
            // Set before fail, so the returned line carries both the flag and the message.
            line.unknownOption = true;
            return fail("unknown option " + arg + " (see --help)");
        }
    }
    return line;
}

std::string commandLineUsage() {
    return "Usage: lidophone [OPTIONS] [FILE.mid]\n"
           "\n"
           "FILE.mid, a Standard MIDI File, is opened as a play-along song.\n"
           "\n"
           "Options:\n"
           "  --list-audio-devices   list the audio outputs as API:DEVICE and exit\n"
           "  --audio-device NAME    play on NAME: an API (pulse, jack, alsa) for its default\n"
           "                         output, or API:DEVICE as listed\n"
           "  --buffer-frames N      frames per device buffer, 16 to 8192 (default 128 where\n"
           "                         the device takes it)\n"
           "  --sample-rate HZ       sample rate, 8000 to 384000 (default: the device's own)\n"
           "  -h, --help             show this text and exit\n"
           "\n"
           "A bad option or value prints one line and exits with status 2.\n"
           "\n"
           "MIDI and OSC out (the left panel's MIDI & OSC OUT, kept between runs in\n"
           "~/.config/lidophone/lidophone.conf):\n"
           "  MIDI OUT       Off, \"Lidophone\" (a port of its own on the ALSA sequencer\n"
           "                 and a running JACK server: connect a DAW or synth to it) or\n"
           "                 another program's or device's MIDI input\n"
           "  CHANNEL        1 to 16\n"
           "  LID AS         CC 1 (default), CC 2, CC 11, CC 74, pitch bend (+-2\n"
           "                 semitones) or channel pressure; 14-BIT: CC 1, 2 and 11 as\n"
           "                 coarse and fine pair, the full bend\n"
           "  NOTES OUT FROM computer keys, on-screen keys, MIDI in, looper, song\n"
           "  LOCAL SOUND    off: Lidophone plays nothing itself, a controller only\n"
           "  PANIC          All Notes Off on all 16 channels\n"
           "  OSC            /lidophone/expression f, /lidophone/lid f and\n"
           "                 /lidophone/note sif (name, number, velocity; 0 for off)\n"
           "                 over UDP to HOST:PORT (default 127.0.0.1:9000)\n";
}

}  // namespace lido
