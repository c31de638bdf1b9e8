/*
 * Strokes circle and square plate outlines straight into a 32-bit image. Each pixel's coverage is
 * worked out from the geometry and blended with the shared blendOver. OutlinePixels keeps the
 * image's pointer, stride and size for the whole stroke, turns a coverage into an 8-bit alpha and
 * drops pixels outside the image. The two stroke functions only decide which rows and column runs
 * to visit and what coverage each pixel gets.
 */
#include "viz/PlateOutline.h"

#include "viz/PixelBlend.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace lido::viz {

namespace {

constexpr double kHalfLine = 1.0;  // half of the 2-pixel line width, at a pixel ratio of 1

// The part of the unit span [start, start + 1) inside [low, high).
double overlap(double start, double low, double high)
{
    // Clamping to [0, 1] turns a disjoint range into 0 rather than a negative number; e.g. start
    // 2.3, low 2, high 3 gives 3 − 2.3 = 0.7.
    return std::clamp(std::min(start + 1, high) - std::max(start, low), 0.0, 1.0);
}

class OutlinePixels {
public:
    // The image's pixels are taken once: asking the image for a scan line
    // per pixel costs as much as the blending itself.
    OutlinePixels(QImage& image, Rgb colour, double opacity)
        : bits_(image.bits()), stride_(image.bytesPerLine()), width_(image.width()), height_(image.height()),
          source_(colour), alphaScale_(std::clamp(opacity, 0.0, 1.0) * 255.0) {}

    int width() const { return width_; }
    int height() const { return height_; }

    void cover(int column, int row, double coverage)
    {
        // The test !(coverage > 0) also rejects a coverage that is not a number, so blendOver only
        // ever sees a real alpha.
        if (column < 0 || column >= width_ || row < 0 || row >= height_ || !(coverage > 0))
            return;
        // Opacity was clamped to [0, 1] and coverage is capped at 1, which keeps alpha8 within the
        // [0, 255] that blendOver needs; e.g. opacity 0.5 and coverage 0.4 give 127.5 × 0.4 + 0.5
        // → 51.
        const auto alpha8 = uint32_t(alphaScale_ * std::min(coverage, 1.0) + 0.5);
        auto* line = reinterpret_cast<uint32_t*>(bits_ + row * stride_);
        line[column] = blendOver(line[column], source_, alpha8);
    }

private:
    uchar* bits_;
    qsizetype stride_;
    int width_;
    int height_;
    SolidSource source_;
    double alphaScale_;
};

}  // namespace

void strokeCircle(QImage& image, double centreX, double centreY, double radius, Rgb colour, double opacity,
                  double scale)
{
    // A negative, infinite or not-a-number radius, or a scale that is not positive, draws nothing.
    if (image.isNull() || !(radius >= 0) || !std::isfinite(radius) || !(scale > 0))
        return;
    const double halfLine = kHalfLine * scale;
    OutlinePixels pixels(image, colour, opacity);
    // When the radius is below the half line, inner is negative, reachIn is not positive and the
    // ring has no hole.
    const double inner = radius - halfLine;
    const double outer = radius + halfLine;
    // Pixel centres farther than half a pixel outside the ring get nothing.
    const double reachOut = outer + 0.5;
    const double reachIn = inner - 0.5;

    const int firstRow = std::max(0, int(std::floor(centreY - reachOut)));
    const int lastRow = std::min(pixels.height() - 1, int(std::ceil(centreY + reachOut)));
    for (int row = firstRow; row <= lastRow; ++row) {
        const double dy = row + 0.5 - centreY;
        // The row's centre lies outside the reach circle, so no pixel in the row can get any
        // coverage.
        if (dy * dy >= reachOut * reachOut)
            continue;
        const double outerHalf = std::sqrt(reachOut * reachOut - dy * dy);
        // The half chord of the hole at this row's centre; it is 0 where the row passes above or
        // below the hole.
        const double innerHalf = reachIn > 0 && dy * dy < reachIn * reachIn ? std::sqrt(reachIn * reachIn - dy * dy) : 0;
        // Columns whose centres lie within the reach, left and right of the
        // hole; one run where the two meet.
        auto firstColumn = [&](double x) { return std::max(0, int(std::floor(x - 0.5))); };
        auto lastColumn = [&](double x) { return std::min(pixels.width() - 1, int(std::ceil(x - 0.5))); };
        auto coverColumns = [&](int first, int last) {
            for (int column = first; column <= last; ++column) {
                const double dx = column + 0.5 - centreX;
                const double distance = std::sqrt(dx * dx + dy * dy);
                // The pixel's unit span along the radius, centred on its distance from the centre,
                // is overlapped with the ring; e.g. radius 100 at scale 1 gives a ring of [99,
                // 101), and a distance of 99.2 gives [98.7, 99.7) and so a coverage of 0.7.
                pixels.cover(column, row, overlap(distance - 0.5, inner, outer));
            }
        };
        const int leftFirst = firstColumn(centreX - outerHalf), leftLast = lastColumn(centreX - innerHalf);
        const int rightFirst = firstColumn(centreX + innerHalf), rightLast = lastColumn(centreX + outerHalf);
        // Near the top and bottom of the ring, innerHalf is 0 and the two runs overlap. Covering
        // them separately would blend those pixels twice.
        if (leftLast < rightFirst) {
            coverColumns(leftFirst, leftLast);
            coverColumns(rightFirst, rightLast);
        } else {
            coverColumns(leftFirst, rightLast);
        }
    }
}

void strokeSquare(QImage& image, double left, double top, double side, Rgb colour, double opacity, double scale)
{
    if (image.isNull() || !(side >= 0) || !std::isfinite(side) || !std::isfinite(left) || !std::isfinite(top)
        || !(scale > 0))
        return;
    const double halfLine = kHalfLine * scale;
    OutlinePixels pixels(image, colour, opacity);
    const double outerLow = -halfLine, outerHigh = side + halfLine;
    // Holding innerHigh at innerLow or above means a square narrower than the line width has an
    // empty hole rather than an inverted one.
    const double innerLow = halfLine, innerHigh = std::max(innerLow, side - halfLine);

    const int firstRow = std::max(0, int(std::floor(top + outerLow)));
    const int lastRow = std::min(pixels.height() - 1, int(std::ceil(top + outerHigh)));
    for (int row = firstRow; row <= lastRow; ++row) {
        // row − top is where the row's unit span starts, relative to the square's top edge.
        const double outerY = overlap(row - top, outerLow, outerHigh);
        const double innerY = overlap(row - top, innerLow, innerHigh);
        auto firstColumn = [&](double x) { return std::max(0, int(std::floor(left + x))); };
        auto lastColumn = [&](double x) { return std::min(pixels.width() - 1, int(std::ceil(left + x))); };
        auto coverColumns = [&](int first, int last) {
            for (int column = first; column <= last; ++column) {
                const double x = column - left;
                // Area under the outer band minus area under the inner band. The inner band lies
                // inside the outer, so the result stays in [0, 1]; e.g. side 10 at scale 1 gives
                // an outer band of [−1, 11) and an inner band of [1, 9).
                pixels.cover(column, row, overlap(x, outerLow, outerHigh) * outerY
                                              - overlap(x, innerLow, innerHigh) * innerY);
            }
        };
        // Inside the square's height only its two sides are touched.
        const int leftLast = lastColumn(innerLow), rightFirst = firstColumn(innerHigh);
        // Only a row lying fully within the inner band has a hollow middle. There, columns between
        // leftLast and rightFirst would get 1 − 1 = 0 coverage, so they are skipped instead of
        // visited.
        if (innerY >= 1 && leftLast < rightFirst) {
            coverColumns(firstColumn(outerLow), leftLast);
            coverColumns(rightFirst, lastColumn(outerHigh));
        } else {
            coverColumns(firstColumn(outerLow), lastColumn(outerHigh));
        }
    }
}

}  // namespace lido::viz
