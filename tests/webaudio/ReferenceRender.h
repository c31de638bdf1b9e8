/*
 * Test helpers that render a graph described by a JSON file in the reference directory and score
 * it against a WAV stored beside it. renderReference stops at the first failed step and leaves its
 * message in error, so ok() is the one check callers need. snrDb then measures how close the two
 * signals are.
 */
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "GraphFile.h"
#include "Wav.h"

namespace lido::test {

inline std::string referencePath(const std::string& name) {
    return std::string(LIDO_GRAPHS_DIR) + "/reference/" + name;
}

struct Rendered {
    Graph graph;
    WavData output;
    WavData reference;
    std::string error;
    bool ok() const { return error.empty(); }
};

// Renders reference/NAME.json and loads reference/NAME.wav beside it.
inline Rendered renderReference(const std::string& name) {
    Rendered r;
    if (!loadGraphFile(referencePath(name + ".json"), r.graph, &r.error)) return r;
    auto buffer = r.graph.context->startRendering();
    for (int c = 0; c < buffer->numberOfChannels(); ++c)
        r.output.channels.emplace_back(buffer->getChannelData(c), buffer->getChannelData(c) + buffer->length());
    if (!readWav(referencePath(name + ".wav"), r.reference, &r.error)) return r;
    // This check runs only after both loads succeed, because snrDb indexes the output by the
    // reference's channel and frame counts.
    if (r.reference.channels.size() != r.output.channels.size() || r.reference.frames() != r.output.frames())
        r.error = "rendered shape differs from the reference";
    return r;
}

// Reference power over error power, in dB, over frames [begin, end).
inline double snrDb(const WavData& ref, const WavData& out, size_t begin = 0, size_t end = SIZE_MAX) {
    end = std::min(end, ref.frames());
    double power = 0, error = 0;
    for (size_t c = 0; c < ref.channels.size(); ++c)
        for (size_t i = begin; i < end; ++i) {
            const double r = ref.channels[c][i], o = out.channels[c][i];
            power += r * r;
            error += (r - o) * (r - o);
        }
    // Equal signals give zero error, so a fixed 200 is returned instead of dividing by zero. The
    // same happens when begin is not below end.
    if (error == 0) return 200.0;
    return 10 * std::log10(power / error);
}

}  // namespace lido::test
