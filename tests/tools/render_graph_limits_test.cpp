// render-graph on files that ask for more than a machine has: each ends
// with exit 1 and one line, under a memory limit, without being killed.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Wav.h"

namespace {

namespace fs = std::filesystem;

// The result of one child run: its exit code, all it wrote to stderr, and the wall time from fork
// to reap.
struct Outcome {
    int exitCode = -1;  // -1: killed by a signal
    std::string err;
    double seconds = 0;
};

// Runs render-graph with its address space capped at `memoryMiB`.
Outcome renderUnderLimit(const std::string& graph, const std::string& wav, long memoryMiB) {
    int pipeFds[2];
    // If no pipe can be made, the default Outcome with exit code -1 is returned and no child is
    // started.
    if (pipe(pipeFds) != 0) return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Soft and hard limits are both memoryMiB shifted left by 20, MiB to bytes: 256 gives
        // 268435456 bytes. The limit is set after fork, so only the child is capped.
        const rlimit limit{rlim_t(memoryMiB) << 20, rlim_t(memoryMiB) << 20};
        setrlimit(RLIMIT_AS, &limit);
        // stderr goes into the pipe. Both pipe ends are then closed in the child, so the parent's
        // read sees end-of-file once the child exits.
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // The arguments are the program name, the graph path and the output path, ending in the
        // null pointer execl needs.
        execl(LIDO_RENDER_GRAPH, "render-graph", graph.c_str(), wav.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the copied atexit handlers and stdio buffers,
        // and 127 fails the tests' exit-code check.
        _exit(127);
    }
    // The parent must close its write end too, or read would never return 0 and the loop would
    // block.
    close(pipeFds[1]);
    Outcome run;
    char buffer[4096];
    // Reads to end-of-file, retrying on EINTR; any other error ends the loop.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0) run.err.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // Reaps the child, so seconds covers the whole run.
    waitpid(child, &status, 0);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child killed by a signal leaves exitCode at -1.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

class RenderGraphLimits : public ::testing::Test {
protected:
    void SetUp() override {
        // Named by process id so that test programs run at once get separate directories.
        dir = fs::temp_directory_path() / ("render-graph-limits-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string& text) {
        // Each call writes a newly numbered file, so cases within one test never overwrite each
        // other.
        const fs::path path = dir / ("graph" + std::to_string(++count) + ".json");
        std::ofstream(path) << text;
        return path.string();
    }
    // The same output path every run, so a test can check that a failed run left no file.
    std::string wav() const { return (dir / "out.wav").string(); }

    fs::path dir;
    int count = 0;
};

// Nodes and connections spliced after each graph's size fields; the caller adds the closing brace.
const std::string tone = R"("nodes": [{"id": "osc", "type": "oscillator", "frequency": 440, "start": 0}],
                             "connections": [["osc", "destination"]])";

TEST_F(RenderGraphLimits, HugeSizesEndWithOneLineUnderAMemoryLimit) {
    struct Case {
        const char* what;
        std::string graph;
        std::string says;
    };
    const Case cases[] = {
        {"a billion frames", R"({"sampleRate": 48000, "frames": 1e9, "channels": 2, )" + tone + "}",
         "frames is over the limit"},
        {"a buffer of 2^31 frames",
         R"({"sampleRate": 48000, "frames": 128, "channels": 1, "buffers": {"b": {"channels": 1, "frames": 2147483648,
             "fill": {"sine": {"frequency": 1, "amplitude": 1}}}}, )" + tone + "}",
         "buffer 'b' frames is over the limit"},
        {"32 channels of a billion frames",
         R"({"sampleRate": 48000, "frames": 128, "channels": 1, "buffers": {"b": {"channels": 32, "frames": 1e9,
             "fill": {"noise": {"seed": 1}}}}, )" + tone + "}",
         "buffer 'b' frames is over the limit"},
        {"buffers each allowed, too many together",
         R"({"sampleRate": 48000, "frames": 128, "channels": 1, "buffers": {
             "a": {"channels": 2, "frames": 16777216, "fill": {"noise": {"seed": 1}}},
             "b": {"channels": 4, "frames": 16777216, "fill": {"noise": {"seed": 1}}}}, )" + tone + "}",
         "buffer 'b' needs more samples than the limit"},
        {"long delay lines at a high rate",
         R"({"sampleRate": 768000, "frames": 128, "channels": 1, "nodes": [
             {"id": "d1", "type": "delay", "maxDelayTime": 179}, {"id": "d2", "type": "delay", "maxDelayTime": 179}]})",
         "delay line needs more samples than the limit"},
        {"a late mistake after the largest output",
         R"({"sampleRate": 48000, "frames": 16777216, "channels": 2, "nodes": [
             {"id": "osc", "type": "oscillator"}, {"id": "x", "type": "theremin"}]})",
         "unsupported type 'theremin'"},
        {"allowed sizes the machine cannot hold",
         R"({"sampleRate": 48000, "frames": 16777216, "channels": 2, "buffers": {
             "a": {"channels": 2, "frames": 16777216, "fill": {"data": [[0.5], [0.5]]}}}, )" + tone + "}",
         "not enough memory"},
    };
    // Under a 256 MiB address-space cap, each case must end the same way. It must exit 1 with
    // exactly one newline, and the message must start with the program name and hold the case's
    // text. It must finish within 10 s and leave no output file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = renderUnderLimit(file(c.graph), wav(), 256);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // rfind from position 0 checks that err begins with the prefix.
        EXPECT_EQ(run.err.rfind("render-graph: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_LT(run.seconds, 10);
        EXPECT_FALSE(fs::exists(wav()));
    }

    // The same tone within bounds renders under the same limit.
    const Outcome good = renderUnderLimit(file(R"({"sampleRate": 48000, "frames": 4800, "channels": 2, )" + tone + "}"),
                                      wav(), 256);
    EXPECT_EQ(good.exitCode, 0) << good.err;
    // 58 header bytes plus 4800 frames × 2 channels × 4 bytes per float = 38458 bytes.
    EXPECT_EQ(fs::file_size(wav()), 58u + 4800 * 2 * 4);
}

TEST_F(RenderGraphLimits, AnOversizedFileIsNotRead) {
    std::string text = "{\"sampleRate\": 48000, \"frames\": 128, \"channels\": 1, \"nodes\": []}";
    // 17 << 20 = 17825792 spaces after a valid graph push the file past the 16 MiB cap while it
    // stays valid JSON.
    text.append(size_t(17) << 20, ' ');
    const Outcome run = renderUnderLimit(file(text), wav(), 256);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("is larger than the limit of 16 MiB"), std::string::npos) << run.err;
}

TEST_F(RenderGraphLimits, WavOutputPast4GiBIsRefusedNotWrapped) {
    // Both channels point at one float, so this relies on the size being refused before any sample
    // is read.
    const float sample = 0;
    std::string error;
    // 2^29 stereo frames are exactly 4 GiB of samples: one header too many.
    EXPECT_FALSE(lido::writeWav(wav(), 48000, {&sample, &sample}, size_t(1) << 29, &error));
    EXPECT_NE(error.find("4 GiB"), std::string::npos) << error;
    // A refused write must leave no file behind.
    EXPECT_FALSE(fs::exists(wav()));

    // Within bounds the sizes in the header are the file's own.
    std::vector<float> left(1000, 0.5f), right(1000, -0.5f);
    ASSERT_TRUE(lido::writeWav(wav(), 44100, {left.data(), right.data()}, left.size(), &error)) << error;
    lido::WavData back;
    ASSERT_TRUE(lido::readWav(wav(), back, &error)) << error;
    ASSERT_EQ(back.channels.size(), 2u);
    EXPECT_EQ(back.frames(), 1000u);
    // The last sample of the second channel checks both channel order and the full length.
    EXPECT_EQ(back.channels[1][999], -0.5f);
    EXPECT_EQ(back.sampleRate, 44100);
}

}  // namespace
