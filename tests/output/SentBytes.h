#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lido::test {

// Messages as hex text ("B0 01 40"), so a failed comparison shows the bytes.
inline std::string hex(const uint8_t* bytes, size_t size) {
    std::string text;
    char two[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i) text += ' ';
        text += two;
    }
    return text;
}

using Messages = std::vector<std::string>;

}  // namespace lido::test
