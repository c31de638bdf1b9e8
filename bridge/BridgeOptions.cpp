/*
 * Parses the bridge's command line into BridgeOptions in one pass. Each argument is split into a
 * name and an optional "=value". Flags set their field directly, and options with values read them
 * through Reader, which takes the next argument when no inline value was given. Numbers go through
 * parseNumber and are then checked against each option's range. The first mistake stops parsing
 * and leaves one line in the caller's error. Checks that need every argument, such as
 * --midi-channel needing --midi-cc, run after the loop.
 */
#include "BridgeOptions.h"

#include "AngleText.h"

#include <cmath>

namespace bridge {

// Printed for --help; the defaults it names are set separately in BridgeOptions, so a change to
// one must be made in both.
const char* const bridgeUsage =
    "Usage: lidophone-bridge [--sensor | --simulate | --stdin] [options]\n"
    "Serves the laptop lid's opening angle to Lidophone: a WebSocket server on\n"
    "ws://127.0.0.1:8765 (loopback only) sending {\"angle\": DEGREES} text frames.\n"
    "\n"
    "Sources (one; --sensor when none is given):\n"
    "  --sensor              the Linux IIO hinge-angle sensor (an angle channel, or\n"
    "                        accelerometers in the base and the display)\n"
    "  --simulate            sweep the angle between 30 and 150 degrees\n"
    "  --stdin               one angle in degrees (-360 to 360) per line of\n"
    "                        standard input;\n"
    "                        at end of input the last angle stays served\n"
    "Options:\n"
    "  --port N              listen on port N (default 8765; 0 picks a free one)\n"
    "  --rate HZ             at most HZ frames per second, 1 to 1000 (default 60)\n"
    "  --allow-origin ORIGIN accept connections from web pages of ORIGIN, such as\n"
    "                        https://example.org (repeatable); connections\n"
    "                        carrying any other Origin are refused\n"
    "  --iio-root DIR        where IIO devices are listed (default /sys/bus/iio/devices)\n"
    "  --sweep-seconds S     length of one simulated swing (default 8)\n"
    "  --midi-cc N           also publish the lid as MIDI controller N (0 to 119),\n"
    "                        its value as Lidophone's expression (127 with the lid\n"
    "                        at 50 degrees or less, 0 at 130 or more), on a MIDI\n"
    "                        port of its own, \"Lidophone Lid\" (ALSA sequencer and\n"
    "                        JACK); connect it to a DAW's or synth's MIDI input\n"
    "  --midi-channel C      the channel of --midi-cc, 1 to 16 (default 1)\n"
    "  --help                this text\n";

namespace {

// Holds references to the argument list and the caller's error, so advancing next inside value()
// also moves the main loop past the value it consumed.
struct Reader {
    const std::vector<std::string>& args;
    std::size_t next = 0;
    std::string& error;

    // The value of an option given as "--name value" or "--name=value".
    std::optional<std::string> value(const std::string& name, const std::optional<std::string>& inlineValue) {
        // An inline value, even the empty one from "--port=", is used as is and never consumes the
        // next argument.
        if (inlineValue) return inlineValue;
        if (next >= args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        // The next argument is taken even when it starts with "--", so "--port --rate" gives
        // --port the text "--rate", which then fails its number check.
        return args[next++];
    }
};

std::optional<double> numberIn(const std::string& text, double low, double high) {
    const auto value = parseNumber(text);
    // Both bounds are inclusive; NaN cannot get here because parseNumber refuses non-finite
    // numbers.
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

// A whole number from low to high.
std::optional<int> wholeNumberIn(const std::string& text, int low, int high) {
    const auto value = numberIn(text, low, high);
    // The check is on the value, not its spelling: "80.5" is refused, while "8e3" passes as 8000.
    if (!value || *value != std::floor(*value)) return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace

std::optional<BridgeOptions> parseBridgeOptions(const std::vector<std::string>& args, std::string& error) {
    BridgeOptions options;
    bool sourceGiven = false;
    bool channelGiven = false;
    Reader reader{args, 0, error};
    while (reader.next < args.size()) {
        std::string name = args[reader.next++];
        std::optional<std::string> inlineValue;
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.erase(equals);
        }

        // Naming the same source twice is accepted; only two different sources are an error.
        const auto takeSource = [&](AngleSource source) {
            if (sourceGiven && options.source != source) {
                error = "choose one source: --sensor, --simulate or --stdin";
                return false;
            }
            sourceGiven = true;
            options.source = source;
            return true;
        };
        const bool flag = name == "--sensor" || name == "--simulate" || name == "--stdin" || name == "--help" || name == "-h";
        // A flag never takes a value, so "--help=yes" is refused rather than read as --help.
        if (flag && inlineValue) {
            error = name + " takes no value";
            return std::nullopt;
        }

        if (name == "--sensor") {
            if (!takeSource(AngleSource::sensor)) return std::nullopt;
        } else if (name == "--simulate") {
            if (!takeSource(AngleSource::simulate)) return std::nullopt;
        } else if (name == "--stdin") {
            if (!takeSource(AngleSource::standardInput)) return std::nullopt;
        } else if (name == "--help" || name == "-h") {
            // Parsing goes on after --help, so a later bad argument still fails the whole command
            // line.
            options.help = true;
        } else if (name == "--port") {
            const auto text = reader.value(name, inlineValue);
            if (!text) return std::nullopt;
            const auto port = wholeNumberIn(*text, 0, 65535);
            if (!port) {
                error = "--port takes a port number from 0 to 65535, not \"" + *text + "\"";
                return std::nullopt;
            }
            // A repeated option keeps its last value: "--port 1 --port 2" listens on 2.
            options.port = *port;
        } else if (name == "--rate") {
            const auto text = reader.value(name, inlineValue);
            if (!text) return std::nullopt;
            // The rate need not be whole, so "--rate 29.97" is allowed.
            const auto rate = numberIn(*text, 1, 1000);
            if (!rate) {
                error = "--rate takes frames per second from 1 to 1000, not \"" + *text + "\"";
                return std::nullopt;
            }
            options.maxFramesPerSecond = *rate;
        } else if (name == "--allow-origin") {
            const auto text = reader.value(name, inlineValue);
            if (!text) return std::nullopt;
            std::string origin = *text;
            // Browsers send an origin without a trailing slash.
            while (!origin.empty() && origin.back() == '/') origin.pop_back();
            // An origin is compared as a whole, so any blank in it could never match and is
            // refused here.
            if (origin.empty() || origin.find_first_of(" \t\r\n") != std::string::npos) {
                error = "--allow-origin takes an origin such as https://example.org, not \"" + *text + "\"";
                return std::nullopt;
            }
            options.allowedOrigins.push_back(origin);
        } else if (name == "--iio-root") {
            const auto text = reader.value(name, inlineValue);
            if (!text) return std::nullopt;
            if (text->empty()) {
                error = "--iio-root needs a folder";
                return std::nullopt;
            }
            options.iioRoot = *text;
        } else if (name == "--sweep-seconds") {
            const auto text = reader.value(name, inlineValue);
            if (!text) return std::nullopt;
            const auto seconds = numberIn(*text, 0, 3600);
            // The low bound of 0 is refined to 0.1 separately, so 0.05 gets the same message as
            // any out-of-range value.
            if (!seconds || *seconds < 0.1) {
                error = "--sweep-seconds takes seconds from 0.1 to 3600, not \"" + *text + "\"";
                return std::nullopt;
            }
            options.sweepSeconds = *seconds;
        } else if (name == "--midi-cc") {
            const auto text = reader.value(name, inlineValue);
            if (!text) return std::nullopt;
            const auto controller = wholeNumberIn(*text, 0, 119);
            if (!controller) {
                // 120-127 are channel mode messages (all notes off and the like).
                error = "--midi-cc takes a controller number from 0 to 119, not \"" + *text + "\"";
                return std::nullopt;
            }
            // A controller being set is what turns MIDI on; the channel alone does not.
            options.midiController = *controller;
        } else if (name == "--midi-channel") {
            const auto text = reader.value(name, inlineValue);
            if (!text) return std::nullopt;
            const auto channel = wholeNumberIn(*text, 1, 16);
            if (!channel) {
                error = "--midi-channel takes a channel from 1 to 16, not \"" + *text + "\"";
                return std::nullopt;
            }
            options.midiChannel = *channel;
            channelGiven = true;
        } else {
            error = "unknown argument \"" + name + "\" (see --help)";
            return std::nullopt;
        }
    }
    // Checked after the loop so that --midi-channel may come before or after --midi-cc.
    if (channelGiven && !options.midiController) {
        error = "--midi-channel goes with --midi-cc";
        return std::nullopt;
    }
    return options;
}

}  // namespace bridge
