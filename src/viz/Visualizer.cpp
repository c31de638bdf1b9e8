/*
 * Renders one frame of the chosen view. It reads the frequency bands once, advances the particles
 * when in cymatics mode, makes sure the image has a 32-bit format and reads the colours fresh from
 * the theme. The cymatics view is drawn with the direct pixel routines in device pixels. The
 * waveform and spectrum views wash the image with these routines and then paint through QPainter
 * in logical pixels. Particle state lives in particles_ and carries over between frames, and so do
 * the image's pixels, which the washes fade rather than clear.
 */
#include "viz/Visualizer.h"

#include "viz/PixelDrawing.h"
#include "viz/PlateOutline.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lido::viz {

namespace {

constexpr double kViewWashOpacity = 0.3;  // waveform and spectrum
constexpr int kMaxSpectrumBars = 128;

QColor withOpacity(Rgb c, double opacity)
{
    QColor colour(c.r, c.g, c.b);
    // The alpha is clamped to [0, 1] before it is set.
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

// The main trace takes the accent text as a colour: any colour the text
// names, else the colour hexToRgb gives it.
QColor traceColour(const VizColours& colours)
{
    // Only text that hexToRgb cannot read is tried as a colour name. Otherwise the accent, parsed
    // from the same text by readVizColours, is used.
    if (hexToRgb(colours.accentText) == kUnreadableColour) {
        const QColor named(colours.accentText);
        if (named.isValid())
            return named;
    }
    return QColor(colours.accent.r, colours.accent.g, colours.accent.b);
}

// Canvas strokes: butt caps, mitred joins up to ten times the half width.
QPen canvasPen(const QColor& colour, double width)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

bool drawnInPlace(const QImage& image)
{
    // These are the two formats the raw-pixel routines write into. On RGB32 the blend keeps the
    // top byte at 255, because the source's alpha lane is 0xFF.
    return image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32;
}

}  // namespace

Visualizer::Visualizer(AnalyserSource& analyser, ThemeVariables theme, uint64_t seed)
    : analyser_(analyser), theme_(std::move(theme)), random_(seed)
{
    // The particles are seeded here, so a new visualizer shows kInitialParticleCount of them
    // before any setParticleCount call.
    particles_.seed(kInitialParticleCount, random_);
}

void Visualizer::setParticleCount(int count)
{
    // A negative count becomes 0 and anything above kMaxParticleCount is held to it.
    particles_.seed(std::clamp(count, 0, kMaxParticleCount), random_);
}

void Visualizer::render(QImage& image)
{
    const FrequencyBands bands = analyser_.frequencyBands();
    const bool cymatics = mode == "cymatics";
    const bool waveform = mode == "waveform";
    const bool spectrum = mode == "spectrum";
    if (!cymatics && !waveform && !spectrum)
        return;

    // The particles step before the image is checked, so the simulation moves on even when there
    // is nothing to draw into.
    if (cymatics)
        updateParticles(bands);
    if (image.isNull())
        return;
    // convertTo changes the caller's image, so later frames are drawn in place without converting
    // again.
    if (!drawnInPlace(image))
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const VizColours colours = readVizColours(theme_);
    if (cymatics)
        drawCymatics(image, bands, colours);
    else if (waveform)
        drawWaveform(image, colours);
    else
        drawSpectrum(image, colours);
}

void Visualizer::updateParticles(const FrequencyBands& bands)
{
    // Example: bass 0.5, mid 0.2 and treble 0.1 give an energy of 0.63, so the step is 0.008 × (1
    // + 2.52) ≈ 0.028 and m rises from 3 to 4.5.
    const double energy = bands.bass + 0.5 * bands.mid + 0.3 * bands.treble;
    ParticleStep step;
    step.m = float(m + 3 * bands.bass);
    step.n = float(n + 3 * bands.treble);
    step.energy = float(energy);
    step.step = float(speed * (1 + 4 * energy));
    step.circle = shape == "circle";
    particles_.step(step, random_);
}

void Visualizer::drawCymatics(QImage& image, const FrequencyBands& bands, const VizColours& colours)
{
    // Drawn in the image's own pixels: at a device pixel ratio above 1 the
    // plate has more of them, and the squares and the outline grow with it.
    const double scale = image.devicePixelRatio();
    const double width = image.width();
    const double height = image.height();
    // In device pixels; e.g. a 1000 × 600 image gives a plate of 480.
    const double plateSize = 0.8 * std::min(width, height);

    // A partial wash fades the previous frame instead of clearing it, so a lower trailAlpha leaves
    // longer trails.
    washImage(image, colours.background, trailAlpha);
    // Ranges from 0.24 at silence to 0.8 at full bass.
    const double particleOpacity = (0.3 + 0.7 * bands.bass) * 0.8;
    drawParticleSquares(image, particles_.x.data(), particles_.y.data(), particles_.size(), float(plateSize),
                        colours.accent, float(particleOpacity), float(scale));

    const double outlineOpacity = 0.3 + 0.5 * bands.mid;
    // The same comparison updateParticles makes, so the outline matches the rim the particles are
    // held to.
    if (shape == "circle")
        strokeCircle(image, width / 2, height / 2, plateSize / 2, colours.accent, outlineOpacity, scale);
    else
        strokeSquare(image, width / 2 - plateSize / 2, height / 2 - plateSize / 2, plateSize, colours.accent,
                     outlineOpacity, scale);
}

void Visualizer::drawWaveform(QImage& image, const VizColours& colours)
{
    washImage(image, colours.background, kViewWashOpacity);
    const std::vector<uint8_t> samples = analyser_.timeDomainData();
    if (samples.empty())
        return;

    // Logical pixels: the painter scales them to the image's.
    const double width = image.deviceIndependentSize().width();
    const double height = image.deviceIndependentSize().height();
    // The samples are spread evenly across the width, so the last one falls one step short of the
    // right edge.
    const double step = width / double(samples.size());
    QPolygonF trace(qsizetype(samples.size()));
    QPolygonF mirror(qsizetype(samples.size()));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double x = double(i) * step;
        // A sample of 128 sits at mid height; 0 is at the top and 255 just above the bottom.
        const double y = (samples[i] / 128.0) * (height / 2);
        trace[qsizetype(i)] = QPointF(x, y);
        // The mirror is reflected about the horizontal midline.
        mirror[qsizetype(i)] = QPointF(x, height - y);
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(canvasPen(traceColour(colours), 2));
    painter.drawPolyline(trace);
    painter.setPen(canvasPen(withOpacity(colours.accent, 0.3), 2));
    painter.drawPolyline(mirror);
}

void Visualizer::drawSpectrum(QImage& image, const VizColours& colours)
{
    washImage(image, colours.background, kViewWashOpacity);
    const std::vector<uint8_t> bins = analyser_.frequencyData();
    if (bins.empty())
        return;

    // Logical pixels: the painter scales them to the image's.
    const double width = image.deviceIndependentSize().width();
    const double height = image.deviceIndependentSize().height();
    // Only the first kMaxSpectrumBars bins are drawn, each a bar of equal width.
    const int count = std::min<int>(int(bins.size()), kMaxSpectrumBars);
    const double barWidth = width / count;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int t = 0; t < count; ++t) {
        // A full bin of 255 reaches 80% of the height. Empty bins draw nothing.
        const double barHeight = (bins[std::size_t(t)] / 255.0) * 0.8 * height;
        if (barHeight <= 0)
            continue;
        // The shade darkens towards the right, with f going from 0 up to just under 1.
        const Rgb colour = shade(colours.accent, double(t) / count);
        const double left = t * barWidth;
        // The − 1 leaves a gap between bars. normalized() keeps the rectangle valid when a bar is
        // under one pixel wide and the width turns negative.
        painter.fillRect(QRectF(left, height - barHeight, barWidth - 1, barHeight).normalized(),
                         withOpacity(colour, 0.8));
        // A faint strip at the top, 30% of the bar's height.
        painter.fillRect(QRectF(left, 0, barWidth - 1, 0.3 * barHeight).normalized(), withOpacity(colour, 0.2));
    }
}

}  // namespace lido::viz
