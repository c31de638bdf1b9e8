/*
 * Reads standard input in chunks of up to 4096 bytes whenever a socket notifier reports it
 * readable. It passes the bytes to AngleLines, which turns lines into angles for the sink and
 * sends its messages to stderr with the program prefix.
 */
#include "StdinAngleReader.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace bridge {

StdinAngleReader::StdinAngleReader(AngleSink sink)
    : lines_(std::move(sink),
             [](const std::string& message) { std::fprintf(stderr, "lidophone-bridge: %s\n", message.c_str()); }),
      notifier_(STDIN_FILENO, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { readAvailable(); });
}

void StdinAngleReader::readAvailable() {
    char chunk[4096];
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // An interrupted read, or one with no data ready yet, is left for the next notification.
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // End of input (zero bytes), or any other read error, disables the notifier so it stops
    // firing, and the line splitter is told to finish.
    if (count <= 0) {
        notifier_.setEnabled(false);
        lines_.finish();
        std::printf("lidophone-bridge: end of input; serving the last angle\n");
        std::fflush(stdout);
        return;
    }
    lines_.feed(std::string_view(chunk, static_cast<std::size_t>(count)));
}

}  // namespace bridge
