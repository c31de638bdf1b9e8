#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bridge {

// A finite decimal number as a person, a script or a sysfs file writes it,
// surrounding blanks allowed ("110.5", " 90\n", "-3e1").
std::optional<double> parseNumber(std::string_view text);

// The frame the application reads: {"angle": A}, A in its shortest exact form.
std::string angleFrame(double degrees);

}  // namespace bridge
