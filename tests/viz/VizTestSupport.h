/*
 * Helpers shared by the visualizer tests. FixedSound hands a Visualizer whatever bands, samples
 * and bins a test stores, and ThemeSetting hands it a reader over style variables the test can
 * change between frames. Tests render into images made by transparentImage, build the colour they
 * expect layer by layer with paintOf and over, and check it with pixelIs. plateAmplitude and
 * meanAbsAmplitude score particle positions against the plate function, and place puts particles
 * at chosen points.
 */
#pragma once

#include "ui/StyleVariables.h"
#include "ui/ThemeTable.h"
#include "viz/AnalyserSource.h"
#include "viz/Visualizer.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace lido::viz::test {

// Sound the test sets directly.
struct FixedSound final : AnalyserSource {
    // Each override returns its field as it stands, so a test can change the data between renders.
    FrequencyBands bands;
    std::vector<uint8_t> samples;
    std::vector<uint8_t> bins;

    FrequencyBands frequencyBands() override { return bands; }
    std::vector<uint8_t> timeDomainData() override { return samples; }
    std::vector<uint8_t> frequencyData() override { return bins; }
};

// The document root's variables as a test sets them; starts on rust.
struct ThemeSetting {
    ui::StyleVariables vars = ui::StyleVariables::defaults();

    ThemeVariables reader()
    {
        // Captures this, so each call reads vars as they are at that moment and a change shows at
        // the next frame; the ThemeSetting must outlive whatever holds the reader.
        return [this](const QString& name) { return vars.get(name); };
    }
    // Rebuilds the variables from the named theme, keeping the current font.
    void apply(const char* themeId) { vars = ui::StyleVariables::fromTheme(*ui::findTheme(themeId), vars.font); }
};

inline QImage transparentImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A colour with its opacity, unpremultiplied, in 0–255 per channel.
struct Paint {
    // a is an opacity from 0 to 1; pixelIs scales it by 255.
    double r = 0, g = 0, b = 0, a = 0;
};

inline Paint paintOf(Rgb c, double opacity) { return {double(c.r), double(c.g), double(c.b), opacity}; }

// Source-over, as the canvas composites.
inline Paint over(Paint destination, Paint source)
{
    // Example: a 0.15 wash over the empty paint gives a = 0.15 and keeps the source colour; three
    // such washes give 0.15, 0.2775, then about 0.386.
    const double a = source.a + destination.a * (1 - source.a);
    // With both layers fully transparent, this returns the empty paint rather than dividing by
    // zero.
    if (a <= 0)
        return {};
    auto channel = [&](double s, double d) { return (s * source.a + d * destination.a * (1 - source.a)) / a; };
    return {channel(source.r, destination.r), channel(source.g, destination.g), channel(source.b, destination.b), a};
}

inline ::testing::AssertionResult pixelIs(const QImage& image, int x, int y, Paint expected, int tolerance = 3)
{
    const QColor got = image.pixelColor(x, y);
    // Alpha is always held to the plain tolerance; below 64/255 alpha, colour gets 9 with the
    // default of 3.
    const int alpha = int(std::lround(expected.a * 255));
    // Colour channels of nearly transparent pixels carry little precision.
    const int colourTolerance = alpha < 64 ? tolerance + 6 : tolerance;
    const bool same = std::abs(got.alpha() - alpha) <= tolerance
        && std::abs(got.red() - expected.r) <= colourTolerance && std::abs(got.green() - expected.g) <= colourTolerance
        && std::abs(got.blue() - expected.b) <= colourTolerance;
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is rgba(" << got.red() << ", "
                                         << got.green() << ", " << got.blue() << ", " << got.alpha()
                                         << ") instead of rgba(" << expected.r << ", " << expected.g << ", "
                                         << expected.b << ", " << alpha << ")";
}

// The plate function written out in double precision.
inline double plateAmplitude(double x, double y, double m, double n)
{
    // Maps plate coordinates in [-1, 1] to [0, 1]; the two products swap m and n, so m equal to n
    // gives zero everywhere.
    const double u = (x + 1) / 2, v = (y + 1) / 2;
    return std::cos(n * M_PI * u) * std::cos(m * M_PI * v) - std::cos(m * M_PI * u) * std::cos(n * M_PI * v);
}

inline double meanAbsAmplitude(const ParticleField& field, double m, double n)
{
    double sum = 0;
    for (int i = 0; i < field.size(); ++i)
        sum += std::fabs(plateAmplitude(field.x[std::size_t(i)], field.y[std::size_t(i)], m, n));
    return field.size() ? sum / field.size() : 0;
}

inline void place(Visualizer& viz, const std::vector<std::pair<float, float>>& points)
{
    // Sets the count first because setting it reseeds every particle; the points then overwrite
    // the fresh positions.
    viz.setParticleCount(int(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        viz.particles().x[i] = points[i].first;
        viz.particles().y[i] = points[i].second;
    }
}

}  // namespace lido::viz::test
