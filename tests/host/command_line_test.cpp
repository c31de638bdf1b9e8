/*
 * Tests parseCommandLine, with knownApi accepting only alsa, pulse and jack. It covers both
 * spellings of each option, the zero defaults, positional arguments passing through, and errors
 * that are a single line naming the offending option.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/CommandLine.h"

namespace {

// The parser asks this predicate whether an API name exists, which is why "coreaudio" below is
// refused as unknown.
bool knownApi(const std::string& api) { return api == "alsa" || api == "pulse" || api == "jack"; }

lido::CommandLine parse(std::vector<std::string> args) { return lido::parseCommandLine(args, knownApi); }

TEST(CommandLine, ReadsTheAudioOptionsInBothSpellings) {
    const auto line = parse({"--audio-device", "alsa:hw:1,0", "--buffer-frames=128", "--sample-rate", "44100"});
    ASSERT_TRUE(line.ok()) << line.error;
    EXPECT_EQ(line.audio.api, "alsa");
    EXPECT_EQ(line.audio.device, "hw:1,0");  // only the first colon splits
    EXPECT_EQ(line.audio.bufferFrames, 128u);
    EXPECT_EQ(line.audio.sampleRate, 44100u);

    const auto defaults = parse({});
    ASSERT_TRUE(defaults.ok());
    EXPECT_TRUE(defaults.audio.isDefault());
    EXPECT_EQ(defaults.audio.bufferFrames, 0u);  // the output's choice
    EXPECT_EQ(defaults.audio.sampleRate, 0u);  // the device's own

    // An API given without a colon leaves the device empty.
    const auto apiOnly = parse({"--audio-device=pulse"});
    ASSERT_TRUE(apiOnly.ok());
    EXPECT_EQ(apiOnly.audio.api, "pulse");
    EXPECT_TRUE(apiOnly.audio.device.empty());
}

TEST(CommandLine, ListAndHelpAndFilesPassThrough) {
    // "--" ends option parsing, so "--odd-name.mid" is kept as a file, and a file given before the
    // options is kept too, in order.
    const auto line = parse({"song.mid", "--list-audio-devices", "--", "--odd-name.mid"});
    ASSERT_TRUE(line.ok());
    EXPECT_TRUE(line.listAudioDevices);
    EXPECT_FALSE(line.help);
    EXPECT_EQ(line.positional, (std::vector<std::string>{"song.mid", "--odd-name.mid"}));
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_NE(lido::commandLineUsage().find("--buffer-frames N"), std::string::npos);
}

TEST(CommandLine, BadValuesGiveOneLineNamingTheOption) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The accepted ranges are 16 to 8192 buffer frames and 8000 to 384000 hertz. A value that is
    // zero, out of range, negative, fractional, overflowing or carries a unit is refused with the
    // text quoted, and so is an option with a missing or empty "=" value.
    const Case cases[] = {
        {{"--buffer-frames", "0"}, "--buffer-frames needs a whole number of frames from 16 to 8192, not \"0\""},
        {{"--buffer-frames", "100000"}, "not \"100000\""},
        {{"--buffer-frames", "-256"}, "not \"-256\""},
        {{"--buffer-frames", "256.5"}, "not \"256.5\""},
        {{"--buffer-frames"}, "--buffer-frames needs a whole number"},
        {{"--sample-rate", "48k"}, "--sample-rate needs a whole number of hertz from 8000 to 384000, not \"48k\""},
        {{"--sample-rate", "99999999999999999999"}, "not \"99999999999999999999\""},
        {{"--sample-rate", "1000"}, "not \"1000\""},
        {{"--audio-device", "coreaudio:Speakers"}, "no audio API named \"coreaudio\""},
        {{"--audio-device"}, "--audio-device needs API or API:DEVICE"},
        {{"--audio-device="}, "--audio-device needs API or API:DEVICE"},
        {{"--list-audio-devices=yes"}, "--list-audio-devices takes no value"},
        {{"--volume", "3"}, "unknown option --volume"},
    };
    for (const Case& c : cases) {
        const auto line = parse(c.args);
        ASSERT_FALSE(line.ok()) << c.args[0];
        EXPECT_NE(line.error.find(c.says), std::string::npos) << line.error;
        // Every error message must fit on a single line.
        EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
    }
}

}  // namespace
