/*
 * Maps each mode to its string id through one table, searched in both directions; an unknown id
 * gives nothing.
 */
#include "audio/ExpressionMode.h"

namespace lido {

namespace {

struct ModeId {
    ExpressionMode mode;
    const char* id;
};

constexpr ModeId kModeIds[] = {
    {ExpressionMode::Volume, "volume"},   {ExpressionMode::Pitch, "pitch"},
    {ExpressionMode::Filter, "filter"},   {ExpressionMode::Harmonics, "harmonics"},
    {ExpressionMode::Vibrato, "vibrato"}, {ExpressionMode::Chaos, "chaos"},
};

}  // namespace

std::optional<ExpressionMode> parseExpressionMode(std::string_view id) {
    for (const ModeId& m : kModeIds)
        if (id == m.id) return m.mode;
    return std::nullopt;
}

const char* expressionModeId(ExpressionMode mode) {
    for (const ModeId& m : kModeIds)
        if (m.mode == mode) return m.id;
    // Reached only by a value outside the six listed modes, which then reads as pitch.
    return "pitch";
}

}  // namespace lido
