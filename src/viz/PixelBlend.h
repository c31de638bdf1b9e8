#pragma once

#include "viz/VizColours.h"

#include <cstdint>

namespace lido::viz {

// Source-over of a solid colour onto premultiplied 0xAARRGGBB pixels, two
// 8-bit channels per 32-bit lane pair. Each channel becomes
// round((source × a + destination × (255 − a)) / 255), exactly.
struct SolidSource {
    uint32_t redBlue = 0;    // 0x00RR00BB
    uint32_t alphaGreen = 0; // 0x00FF00GG

    explicit SolidSource(Rgb c)
        : redBlue((uint32_t(c.r) << 16) | uint32_t(c.b)), alphaGreen((0xFFu << 16) | uint32_t(c.g)) {}
};

inline uint32_t divideLanesBy255(uint32_t lanes)
{
    const uint32_t t = lanes + 0x00800080u;
    return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// alpha8 in [0, 255].
inline uint32_t blendOver(uint32_t destination, const SolidSource& source, uint32_t alpha8)
{
    const uint32_t keep = 255u - alpha8;
    const uint32_t redBlue = (destination & 0x00FF00FFu) * keep + source.redBlue * alpha8;
    const uint32_t alphaGreen = ((destination >> 8) & 0x00FF00FFu) * keep + source.alphaGreen * alpha8;
    return divideLanesBy255(redBlue) | (divideLanesBy255(alphaGreen) << 8);
}

inline uint32_t alphaTo8(float alpha)
{
    return uint32_t(alpha * 255.0f + 0.5f);
}

}  // namespace lido::viz
