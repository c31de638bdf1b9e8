#include "viz/PixelDrawing.h"

#include "viz/PixelBlend.h"
#include "viz/VectorClones.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lido::viz {

namespace {

constexpr float kSquareSide = 1.5f;  // at a device pixel ratio of 1
// Four pixels a side at most: a square and its offset fill four lanes.
constexpr float kMaxSquareSide = 3.0f;

// How much of each of the four pixels from floor(start) a span of `side`
// pixels starting at `start` covers; `offset` is start − floor(start).
template <bool Standard>
struct SpanCoverage {
    float cover[4];
    SpanCoverage(float offset, float side)
    {
        if constexpr (Standard) {
            cover[0] = 1.0f - offset;
            cover[1] = std::min(1.0f, offset + (kSquareSide - 1.0f));
            cover[2] = std::max(0.0f, offset + (kSquareSide - 2.0f));
            cover[3] = 0.0f;
        } else {
            const float end = offset + side;
            for (int j = 0; j < 4; ++j)
                cover[j] = std::clamp(std::min(end, float(j + 1)) - std::max(offset, float(j)), 0.0f, 1.0f);
        }
    }
};

// Four neighbouring pixels at once, each with its own opacity.
using PixelLanes = uint32_t __attribute__((vector_size(16)));
using CoverLanes = float __attribute__((vector_size(16)));
using AlphaLanes = int32_t __attribute__((vector_size(16)));

inline PixelLanes divideLanesBy255(PixelLanes lanes)
{
    const PixelLanes t = lanes + 0x00800080u;
    return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

inline PixelLanes blendOver(PixelLanes destination, const SolidSource& source, PixelLanes alpha8)
{
    const PixelLanes keep = 255u - alpha8;
    const PixelLanes redBlue = (destination & 0x00FF00FFu) * keep + source.redBlue * alpha8;
    const PixelLanes alphaGreen = ((destination >> 8) & 0x00FF00FFu) * keep + source.alphaGreen * alpha8;
    return divideLanesBy255(redBlue) | (divideLanesBy255(alphaGreen) << 8);
}

// `Span`: the pixels a square can touch along each axis (3 up to 2 pixels a
// side, 4 up to 3); `Standard`: the 1.5-pixel square of a ratio of 1.
template <int Span, bool Standard>
LIDO_VECTOR_CLONES void drawSquares(uchar* bits, qsizetype stride, int width, int height, const float* x,
                                    const float* y, int count, float plateSize, Rgb accent, float opacity, float side)
{
    constexpr int span = Span;
    constexpr float lift = Span == 3 ? 2.0f : 4.0f;
    const float centreX = float(width) / 2.0f;
    const float centreY = float(height) / 2.0f;
    const float half = plateSize / 2.0f;
    const float alphaScale = opacity * 255.0f;

    for (int i = 0; i < count; ++i) {
        const float screenX = centreX + x[i] * half;
        const float screenY = centreY + y[i] * half;
        // Written so that a position that is not a number fails the test.
        if (!(screenX > -side && screenX < float(width) && screenY > -side && screenY < float(height)))
            continue;

        const float f = std::min(1.0f, std::sqrt(x[i] * x[i] + y[i] * y[i]));
        const SolidSource source(Rgb{int(float(accent.r) - f * 0.47f * float(accent.r) + 0.5f),
                                     int(float(accent.g) - f * 0.55f * float(accent.g) + 0.5f),
                                     int(float(accent.b) - f * 0.62f * float(accent.b) + 0.5f)});

        // floor() of a value above −side without a library call.
        const int left = int(screenX + lift) - int(lift);
        const int top = int(screenY + lift) - int(lift);
        const SpanCoverage<Standard> across(screenX - float(left), side);
        const SpanCoverage<Standard> down(screenY - float(top), side);

        if (left >= 0 && left + 3 < width && top >= 0 && top + span - 1 < height) {
            // Rows of four pixels; the last of a smaller square's is covered by none.
            const CoverLanes acrossLanes = {across.cover[0], across.cover[1], across.cover[2], across.cover[3]};
            for (int dy = 0; dy < span; ++dy) {
                uchar* at = bits + (top + dy) * stride + left * 4;
                PixelLanes pixels;
                std::memcpy(&pixels, at, sizeof pixels);
                const AlphaLanes alpha8 =
                    __builtin_convertvector(acrossLanes * (alphaScale * down.cover[dy]) + 0.5f, AlphaLanes);
                pixels = blendOver(pixels, source, PixelLanes(alpha8));
                std::memcpy(at, &pixels, sizeof pixels);
            }
            continue;
        }
        for (int dy = 0; dy < span; ++dy) {
            const int row = top + dy;
            if (row < 0 || row >= height)
                continue;
            auto* line = reinterpret_cast<uint32_t*>(bits + row * stride);
            for (int dx = 0; dx < span; ++dx) {
                const int column = left + dx;
                if (column < 0 || column >= width)
                    continue;
                const auto alpha8 = uint32_t(alphaScale * down.cover[dy] * across.cover[dx] + 0.5f);
                line[column] = blendOver(line[column], source, alpha8);
            }
        }
    }
}

LIDO_VECTOR_CLONES
void washLine(uint32_t* line, int width, SolidSource source, uint32_t alpha8)
{
    for (int column = 0; column < width; ++column)
        line[column] = blendOver(line[column], source, alpha8);
}

}  // namespace

void washImage(QImage& image, Rgb colour, double opacity)
{
    if (image.isNull() || std::isnan(opacity))
        return;
    const uint32_t alpha8 = alphaTo8(float(std::clamp(opacity, 0.0, 1.0)));
    if (alpha8 == 0)
        return;
    const SolidSource source(colour);
    const int width = image.width();
    const int height = image.height();
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int row = 0; row < height; ++row)
        washLine(reinterpret_cast<uint32_t*>(bits + row * stride), width, source, alpha8);
}

void drawParticleSquares(QImage& image, const float* x, const float* y, int count, float plateSize, Rgb accent,
                         float opacity, float scale)
{
    if (image.isNull() || count <= 0 || !(scale > 0))
        return;
    const float side = std::min(kSquareSide * scale, kMaxSquareSide);
    const auto draw = side == kSquareSide ? drawSquares<3, true>
                      : side <= 2.0f      ? drawSquares<3, false>
                                          : drawSquares<4, false>;
    draw(image.bits(), image.bytesPerLine(), image.width(), image.height(), x, y, count, plateSize, accent,
         std::clamp(opacity, 0.0f, 1.0f), side);
}

}  // namespace lido::viz
