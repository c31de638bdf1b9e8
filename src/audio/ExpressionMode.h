#pragma once

#include <optional>
#include <string_view>

namespace lido {

// What the expression value controls in the instruments.
enum class ExpressionMode { Volume, Pitch, Filter, Harmonics, Vibrato, Chaos };

// "volume", "pitch", "filter", "harmonics", "vibrato", "chaos"; nothing for
// any other id.
std::optional<ExpressionMode> parseExpressionMode(std::string_view id);
const char* expressionModeId(ExpressionMode mode);

}  // namespace lido
