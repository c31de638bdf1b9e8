#pragma once

#include "viz/VizColours.h"

class QImage;

namespace lido::viz {

// Drawing written straight into the scan lines of a 32-bit image
// (premultiplied ARGB or RGB32), for what is done many times a frame.

// Lays the colour at the given opacity over the whole image; an opacity
// outside [0, 1] is clamped, and one that is not a number draws nothing.
void washImage(QImage& image, Rgb colour, double opacity);

// The cymatics particles: a plate of size `plateSize` centred on the image,
// each particle a filled square of 1.5 × `scale` pixels a side (`scale` is
// the device pixel ratio; at most 3 pixels) with its top-left corner at
// the particle's screen point, in `accent` shaded by its distance from the
// centre (at most 1), at `opacity`. Squares are anti-aliased by the area
// they cover of each pixel; particles off the image are skipped.
void drawParticleSquares(QImage& image, const float* x, const float* y, int count, float plateSize, Rgb accent,
                         float opacity, float scale = 1);

}  // namespace lido::viz
