#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webaudio/WebAudio.h"

namespace lido {

// A graph file (see shared/graphs/README.md) built on an offline context.
struct Graph {
    struct Probe {
        std::string node;
        std::string kind;
    };
    std::unique_ptr<wa::OfflineAudioContext> context;
    std::map<std::string, std::shared_ptr<wa::AudioNode>> nodes;
    std::vector<Probe> probes;
    size_t frames = 0;
};

// What a graph file may ask for: more than any scene or reference render
// needs, little enough that a file cannot make render-graph ask for more
// memory than a laptop has.
struct GraphLimits {
    size_t fileBytes = size_t(16) << 20;
    size_t frames = size_t(1) << 24;        // rendered frames: about 5.8 minutes at 48 kHz
    size_t bufferFrames = size_t(1) << 24;  // frames of one buffer
    size_t samples = size_t(1) << 26;       // floats of the output, buffers and delay lines together (256 MiB)
    size_t nodes = 4096;
};

// The limits in words, for the usage text.
std::string describeLimits(const GraphLimits& limits);

// Builds the graph described by `doc`. The whole file is checked, sizes
// included, before the rendered output is allocated. On failure returns
// false and puts one line naming what is wrong into *error.
bool buildGraph(const nlohmann::json& doc, Graph& graph, std::string* error, const GraphLimits& limits = {});
bool loadGraphFile(const std::string& path, Graph& graph, std::string* error, const GraphLimits& limits = {});

// The read-outs the file asks for, taken now: { "ID.KIND": value-or-list }.
bool readProbes(Graph& graph, nlohmann::json& out, std::string* error);

// The generator graph files use for noise: xorshift32, u in [0, 1).
class XorShift32 {
public:
    explicit XorShift32(uint32_t seed) : x_(seed ? seed : 1) {}
    double next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_ / 4294967296.0;
    }

private:
    uint32_t x_;
};

}  // namespace lido
