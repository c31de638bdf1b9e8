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

// Builds the graph described by `doc`. On failure returns false and puts one
// line naming what is wrong into *error.
bool buildGraph(const nlohmann::json& doc, Graph& graph, std::string* error);
bool loadGraphFile(const std::string& path, Graph& graph, std::string* error);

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
