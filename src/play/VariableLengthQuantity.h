#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lido::play {

// Standard MIDI File variable-length quantities: seven bits a byte, most
// significant first, the top bit set on every byte but the last; at most
// four bytes (values up to 0x0FFFFFFF).
inline constexpr uint32_t kMaxVariableLength = 0x0FFFFFFF;

// Reads one quantity at `pos`, moving `pos` past it; nothing when the bytes
// run out or a fifth byte would be needed.
inline std::optional<uint32_t> readVariableLength(const uint8_t* data, size_t size, size_t& pos) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= size) return std::nullopt;
        const uint8_t byte = data[pos++];
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) return value;
    }
    return std::nullopt;
}

// Appends a quantity (values above kMaxVariableLength are held to it).
inline void writeVariableLength(std::vector<uint8_t>& out, uint32_t value) {
    if (value > kMaxVariableLength) value = kMaxVariableLength;
    uint8_t bytes[4];
    int n = 0;
    do {
        bytes[n++] = value & 0x7F;
        value >>= 7;
    } while (value && n < 4);
    while (n-- > 0) out.push_back(static_cast<uint8_t>(bytes[n] | (n > 0 ? 0x80 : 0)));
}

}  // namespace lido::play
