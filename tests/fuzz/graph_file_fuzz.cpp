// A graph file for render-graph: checked and built within small limits, and
// rendered when it builds.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "GraphFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const nlohmann::json doc = nlohmann::json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded()) return 0;
    lido::GraphLimits limits;
    limits.frames = 4800;
    limits.bufferFrames = 48000;
    limits.samples = size_t(1) << 18;
    limits.nodes = 64;
    lido::Graph graph;
    std::string error;
    if (!lido::buildGraph(doc, graph, &error, limits)) return 0;
    graph.context->startRendering();
    nlohmann::json probes;
    lido::readProbes(graph, probes, &error);
    return 0;
}
