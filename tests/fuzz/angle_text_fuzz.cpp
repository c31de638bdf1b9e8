// The bridge's --stdin text: lines arriving in pieces of any size.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "AngleLines.h"
#include "AngleText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the rest arrives: the size of each read.
    const size_t piece = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    bridge::AngleLines lines(
        [](double degrees) {
            if (!std::isfinite(degrees) || std::fabs(degrees) > 360) std::abort();
        },
        [](const std::string& message) {
            // What is echoed to the terminal is printable and short.
            for (const char c : message)
                if (c < 0x20 || c > 0x7e) std::abort();
            if (message.size() > 200) std::abort();
        });
    for (size_t at = 0; at < text.size(); at += piece) lines.feed(text.substr(at, piece));
    lines.finish();

    if (const auto number = bridge::parseNumber(text); number && !std::isfinite(*number)) std::abort();
    return 0;
}
