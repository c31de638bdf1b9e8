#include "StdinAngleReader.h"

#include "AngleText.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace bridge {

namespace {

// A "line" longer than this is not an angle; it is dropped rather than kept growing.
constexpr std::size_t longestLine = 4096;

}  // namespace

StdinAngleReader::StdinAngleReader(AngleSink sink)
    : sink_(std::move(sink)), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { readAvailable(); });
}

void StdinAngleReader::readAvailable() {
    char chunk[4096];
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (count <= 0) {
        notifier_.setEnabled(false);
        if (!pending_.empty() && !skippingLongLine_) takeLine(pending_);
        pending_.clear();
        std::printf("lidophone-bridge: end of input; serving the last angle\n");
        std::fflush(stdout);
        return;
    }
    pending_.append(chunk, static_cast<std::size_t>(count));
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
        if (!skippingLongLine_) takeLine(pending_.substr(start, end - start));
        skippingLongLine_ = false;
    }
    pending_.erase(0, start);
    if (pending_.size() > longestLine) {
        if (!skippingLongLine_)
            std::fprintf(stderr, "lidophone-bridge: skipped an input line longer than %zu characters\n", longestLine);
        skippingLongLine_ = true;
        pending_.clear();
    }
}

void StdinAngleReader::takeLine(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    if (const auto angle = parseNumber(line)) {
        sink_(*angle);
        return;
    }
    const std::string shown = line.size() > 60 ? line.substr(0, 60) + "..." : line;
    std::fprintf(stderr, "lidophone-bridge: skipped \"%s\": not an angle in degrees\n", shown.c_str());
}

}  // namespace bridge
