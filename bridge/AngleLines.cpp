/*
 * Splits text that arrives in chunks into lines, keeping an unfinished line in pending_ between
 * feed calls, and hands each complete line to takeLine, which reports either an angle or a skip
 * message. Once a line outgrows longestLine, skippingLongLine_ discards the rest of it up to the
 * next newline. finish flushes a last line that has no newline.
 */
#include "AngleLines.h"

#include "AngleText.h"

#include <cmath>

namespace bridge {

namespace {

// A hinge turns at most once round either way; beyond that it is no angle.
constexpr double widestAngle = 360;

}  // namespace

AngleLines::AngleLines(AngleFound angle, Skipped skipped) : angle_(std::move(angle)), skipped_(std::move(skipped)) {}

void AngleLines::feed(std::string_view chunk) {
    while (!chunk.empty()) {
        const auto newline = chunk.find('\n');
        const std::string_view piece = chunk.substr(0, newline);
        if (!skippingLongLine_) {
            // The limit counts the whole line across chunks: 4000 characters pending plus a
            // 100-character piece exceed 4096, so the line is reported once and its text freed.
            if (pending_.size() + piece.size() > longestLine) {
                skipped_("skipped an input line longer than " + std::to_string(longestLine) + " characters");
                skippingLongLine_ = true;
                pending_.clear();
            } else {
                pending_.append(piece);
            }
        }
        // With no newline, the piece stays pending for the next feed or finish.
        if (newline == std::string_view::npos) return;
        if (!skippingLongLine_) takeLine(pending_);
        pending_.clear();
        skippingLongLine_ = false;
        chunk.remove_prefix(newline + 1);
    }
}

void AngleLines::finish() {
    if (!skippingLongLine_ && !pending_.empty()) takeLine(pending_);
    pending_.clear();
    skippingLongLine_ = false;
}

void AngleLines::takeLine(std::string_view line) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    const auto angle = parseNumber(line);
    // Both ends count: 360 and -360 are angles, 360.5 is skipped.
    if (angle && std::fabs(*angle) <= widestAngle) {
        angle_(*angle);
        return;
    }
    skipped_("skipped \"" + printableExcerpt(line, 60) + "\": not an angle in degrees from -360 to 360");
}

std::string printableExcerpt(std::string_view text, std::size_t longest) {
    std::string shown;
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e) continue;
        // The cut comes only when another printable character follows, so a text of exactly
        // `longest` characters gets no "...".
        if (shown.size() == longest) return shown + "...";
        shown += c;
    }
    return shown;
}

}  // namespace bridge
