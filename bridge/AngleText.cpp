/*
 * Converts text to finite doubles and doubles to the angle frame through std::from_chars and
 * std::to_chars, so neither depends on the C locale.
 */
#include "AngleText.h"

#include <charconv>
#include <cmath>

namespace bridge {

namespace {

// An empty or all-blank text gives an empty view, which parseNumber then refuses.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
    text = trimmed(text);
    if (text.empty()) return std::nullopt;
    // from_chars takes no leading '+'; people do type one.
    if (text.front() == '+') {
        text.remove_prefix(1);
        // With one '+' dropped, "+-5" would otherwise reach from_chars as "-5" and pass as -5.
        if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must be used, so "90x" fails; infinities and NaN, which from_chars
    // reads, are refused as well.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string angleFrame(double degrees) {
    char number[32];
    // Without a precision, to_chars writes the shortest form that reads back exactly; 32
    // characters hold any double.
    const auto result = std::to_chars(number, number + sizeof number, degrees);
    std::string frame = "{\"angle\": ";
    frame.append(number, result.ptr);
    frame += '}';
    return frame;
}

}  // namespace bridge
