// Graph files hold decimals with a dot; a German desktop must read them so.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../CommaLocale.h"
#include "GraphFile.h"

namespace {

TEST(GraphFile, DecimalsReadTheSameUnderACommaLocale) {
    // `comma.active` reports whether the comma-decimal locale could be put in place.
    lido::test::CommaLocale comma;
    ASSERT_TRUE(comma.active) << "the de_DE.UTF-8 locale is missing; scripts/install-deps.sh generates it";
    const auto doc = nlohmann::json::parse(R"({
        "sampleRate": 8000, "frames": 256, "channels": 1,
        "nodes": [
            {"id": "dc", "type": "constantSource", "offset": 0.25, "start": 0},
            {"id": "half", "type": "gain", "gain": 0.5}
        ],
        "connections": [["dc", "half"], ["half", "destination"]],
        "events": [["half.gain", "setValueAtTime", 1.5, 0.0160]]
    })");
    lido::Graph graph;
    std::string error;
    ASSERT_TRUE(lido::buildGraph(doc, graph, &error)) << error;
    const auto rendered = graph.context->startRendering();
    ASSERT_TRUE(rendered);
    const float* out = rendered->getChannelData(0);
    // DC 0.25 through a gain of 0.5 gives 0.125 before the event.
    EXPECT_FLOAT_EQ(out[10], 0.125f);
    // After the event the output is 0.25 × 1.5 = 0.375. At 8000 Hz, 0.016 s is frame 128, and it
    // lands there only if "0.0160" is read with a dot as the decimal point.
    EXPECT_FLOAT_EQ(out[200], 0.375f) << "the event at 16.0 ms (frame 128) sets the gain to 1.5";
}

}  // namespace
