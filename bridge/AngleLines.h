#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace bridge {

// Splits text arriving in pieces into lines and turns each into an angle.
// A line holding a number of degrees in [-360, 360] gives that angle; a
// blank line is passed over; anything else is reported as skipped, shown
// printable and short. A line longer than longestLine is dropped whole with
// one report, without being kept.
class AngleLines {
public:
    static constexpr std::size_t longestLine = 4096;

    using AngleFound = std::function<void(double degrees)>;
    using Skipped = std::function<void(const std::string& message)>;

    AngleLines(AngleFound angle, Skipped skipped);

    void feed(std::string_view chunk);
    // The end of the input: a last line without a newline still counts.
    void finish();

private:
    void takeLine(std::string_view line);

    AngleFound angle_;
    Skipped skipped_;
    std::string pending_;
    bool skippingLongLine_ = false;
};

// The line as it may be echoed to a terminal: printable ASCII only (control
// characters and escape sequences removed), cut to `longest` characters.
std::string printableExcerpt(std::string_view text, std::size_t longest);

}  // namespace bridge
