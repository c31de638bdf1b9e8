#pragma once

#include "viz/VizColours.h"

class QImage;

namespace lido::viz {

// Anti-aliased outlines of the plate, stroked 2 × `scale` pixels wide
// (`scale` is the device pixel ratio) and centred on the given edge,
// written straight into a 32-bit image.

// A circle of the given radius about (centreX, centreY). Pixels take the
// part of their width the ring covers along the radius.
void strokeCircle(QImage& image, double centreX, double centreY, double radius, Rgb colour, double opacity,
                  double scale = 1);

// A square (left, top, side); the corners are full (mitred). Pixels take
// the area they share with the stroke.
void strokeSquare(QImage& image, double left, double top, double side, Rgb colour, double opacity,
                  double scale = 1);

}  // namespace lido::viz
