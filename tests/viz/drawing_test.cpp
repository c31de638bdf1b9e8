// The three views drawn on a bare image.
#include "VizTestSupport.h"

namespace lido::viz::test {
namespace {

constexpr Rgb kRustBackground{0xe4, 0xd8, 0xc4};
constexpr Rgb kRustAccent{0x8b, 0x3a, 0x2a};

Rgb darkened(Rgb c, double f)
{
    return {int(std::lround(c.r * (1 - 0.47 * f))), int(std::lround(c.g * (1 - 0.55 * f))),
            int(std::lround(c.b * (1 - 0.62 * f)))};
}

// A still plate (speed 0) on a 200 × 100 image: the plate is 80 pixels
// across, centred on (100, 50).
struct StillPlate {
    FixedSound sound;
    ThemeSetting theme;
    Visualizer viz{sound, theme.reader()};
    QImage image = transparentImage(200, 100);

    StillPlate()
    {
        viz.setSpeed(0);
        sound.bands = {1.0, 0.4, 0.0};  // particles at 0.8, outline at 0.5
    }
};

TEST(Cymatics, WashesTheCanvasAndDrawsEachParticleShadedByItsDistance)
{
    StillPlate plate;
    // (0, 0) at pixel (100, 50); (0, 0.5) at (100, 70); (-0.9, 0) at (64, 50).
    place(plate.viz, {{0.0f, 0.0f}, {0.0f, 0.5f}, {-0.9f, 0.0f}});
    plate.viz.render(plate.image);

    const Paint washed = paintOf(kRustBackground, 0.15);
    EXPECT_TRUE(pixelIs(plate.image, 5, 5, washed));
    EXPECT_TRUE(pixelIs(plate.image, 100, 50, over(washed, paintOf(kRustAccent, 0.8))));
    EXPECT_TRUE(pixelIs(plate.image, 100, 70, over(washed, paintOf(darkened(kRustAccent, 0.5), 0.8))));
    EXPECT_TRUE(pixelIs(plate.image, 64, 50, over(washed, paintOf(darkened(kRustAccent, 0.9), 0.8))));
    // A square of 1.5 pixels: half of the next column and row.
    EXPECT_TRUE(pixelIs(plate.image, 101, 50, over(washed, paintOf(kRustAccent, 0.4))));
    EXPECT_TRUE(pixelIs(plate.image, 100, 51, over(washed, paintOf(kRustAccent, 0.4))));
    EXPECT_TRUE(pixelIs(plate.image, 101, 51, over(washed, paintOf(kRustAccent, 0.2))));
    EXPECT_TRUE(pixelIs(plate.image, 102, 50, washed));
    EXPECT_TRUE(pixelIs(plate.image, 99, 50, washed));

    // Quieter bass, fainter particles: (0.3 + 0.7 × bass) × 0.8.
    plate.sound.bands = {0.0, 0.0, 0.0};
    plate.image = transparentImage(200, 100);
    plate.viz.render(plate.image);
    EXPECT_TRUE(pixelIs(plate.image, 100, 50, over(washed, paintOf(kRustAccent, 0.24))));
}

TEST(Cymatics, TrailsFadeUnderTheWash)
{
    for (double trail : {0.05, 0.5}) {
        SCOPED_TRACE(trail);
        StillPlate plate;
        place(plate.viz, {{0.0f, 0.0f}});
        plate.viz.setTrailAlpha(trail);
        for (int frame = 0; frame < 30; ++frame)
            plate.viz.render(plate.image);
        plate.viz.particles().x[0] = 0.5f;  // the particle leaves (100, 50)
        Paint old = {};
        for (int frame = 0; frame < 30; ++frame)
            old = over(over(old, paintOf(kRustBackground, trail)), paintOf(kRustAccent, 0.8));
        // What is left of the old position after five more frames.
        Paint faded = old;
        for (int frame = 0; frame < 5; ++frame)
            faded = over(faded, paintOf(kRustBackground, trail));
        for (int frame = 0; frame < 5; ++frame)
            plate.viz.render(plate.image);
        EXPECT_TRUE(pixelIs(plate.image, 100, 50, faded, 4));
        const QColor left = plate.image.pixelColor(100, 50);
        if (trail == 0.5)
            EXPECT_LE(std::abs(left.red() - kRustBackground.r), 8);  // gone within a few frames
        else
            EXPECT_GE(std::abs(left.red() - kRustBackground.r), 30);  // still a visible trail
    }
}

struct OutlineCase {
    const char* shape;
    std::vector<QPoint> onLine;
    std::vector<QPoint> offLine;
};

TEST(Cymatics, OutlinesThePlateAsItsShape)
{
    const OutlineCase cases[] = {
        // Radius 40 about (100, 50), 2 pixels wide across the circle.
        {"circle", {{139, 50}, {140, 50}, {59, 50}, {60, 50}, {100, 10}, {100, 89}}, {{141, 50}, {137, 50}, {61, 20}, {60, 10}}},
        // A square of side 80 from (60, 10).
        {"square", {{59, 50}, {60, 50}, {139, 50}, {140, 50}, {100, 9}, {100, 10}, {59, 9}, {140, 90}}, {{58, 50}, {61, 50}, {141, 50}, {100, 11}, {100, 12}}},
    };
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(c.shape);
        StillPlate plate;
        plate.viz.setParticleCount(0);
        plate.viz.setShape(c.shape);
        plate.viz.render(plate.image);
        const Paint washed = paintOf(kRustBackground, 0.15);
        for (QPoint p : c.onLine)
            EXPECT_TRUE(pixelIs(plate.image, p.x(), p.y(), over(washed, paintOf(kRustAccent, 0.5)), 6));
        for (QPoint p : c.offLine)
            EXPECT_TRUE(pixelIs(plate.image, p.x(), p.y(), washed));
    }
}

// On a screen at a device pixel ratio the plate is drawn in the image's own
// pixels: a particle is a square of 1.5 logical pixels, so 1.5 × ratio image
// pixels a side, and the outline is 2 × ratio pixels wide, not a blurred
// copy of the ratio-1 picture.
TEST(Cymatics, AtADevicePixelRatioParticlesAndOutlineGrowInImagePixels)
{
    for (double ratio : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        StillPlate plate;
        plate.image = transparentImage(int(200 * ratio), int(100 * ratio));
        plate.image.setDevicePixelRatio(ratio);
        plate.viz.setShape("square");
        place(plate.viz, {{0.0f, 0.0f}});
        plate.viz.render(plate.image);

        // The accent's share of each pixel, read back from the premultiplied
        // red channel over the wash's.
        const double bare = kRustBackground.r * 0.15;
        auto accentShare = [&](int x, int y) {
            const auto* line = reinterpret_cast<const QRgb*>(plate.image.constScanLine(y));
            return (qRed(line[x]) - bare) / (kRustAccent.r - bare);
        };
        const int cx = int(std::ceil(100 * ratio)), cy = int(std::ceil(50 * ratio));
        double covered = 0;
        for (int y = cy - 2; y < cy + 6; ++y)
            for (int x = cx - 2; x < cx + 6; ++x)
                covered += accentShare(x, y);
        const double side = 1.5 * ratio;
        EXPECT_NEAR(covered, 0.8 * side * side, 0.12);
        EXPECT_NEAR(accentShare(cx, cy), 0.8, 0.02);

        // The square plate's left edge at x = 60 logical pixels: ratio image
        // pixels either side of it are on the line, the next ones are not.
        const double edge = 60 * ratio;
        const int row = int(30 * ratio);
        EXPECT_NEAR(accentShare(int(std::ceil(edge - ratio)), row), 0.5, 0.05);
        EXPECT_NEAR(accentShare(int(std::floor(edge + ratio)) - 1, row), 0.5, 0.05);
        EXPECT_NEAR(accentShare(int(std::floor(edge - ratio)) - 1, row), 0.0, 0.02);
        EXPECT_NEAR(accentShare(int(std::ceil(edge + ratio)) + 1, row), 0.0, 0.02);
    }
}

TEST(Cymatics, ModeOtherThanTheThreeLeavesTheLastPictureStanding)
{
    FixedSound sound;
    sound.bands = {0.3, 0.3, 0.3};
    ThemeSetting theme;
    Visualizer viz(sound, theme.reader());
    QImage image = transparentImage(120, 80);
    for (int frame = 0; frame < 3; ++frame)
        viz.render(image);
    const QImage picture = image.copy();
    const std::vector<float> x = viz.particles().x;

    viz.setMode("kaleidoscope");
    viz.render(image);
    EXPECT_EQ(image, picture);
    EXPECT_EQ(viz.particles().x, x);

    viz.setMode("cymatics");
    viz.render(image);
    EXPECT_NE(image, picture);
}

struct Trace {
    int row;
    double opacity;  // of the accent laid on the wash
};

TEST(Waveform, DrawsTheSignalAndItsMirrorImage)
{
    FixedSound sound;
    ThemeSetting theme;
    Visualizer viz(sound, theme.reader());
    viz.setMode("waveform");
    const Paint washed = paintOf(kRustBackground, 0.3);

    // A steady level of 192 sits at 3/4 of the height; its mirror at 1/4.
    sound.samples.assign(2048, 192);
    QImage image = transparentImage(200, 100);
    viz.render(image);
    for (int x : {0, 100, 198}) {
        for (Trace t : {Trace{74, 1.0}, Trace{75, 1.0}, Trace{24, 0.3}, Trace{25, 0.3}})
            EXPECT_TRUE(pixelIs(image, x, t.row, over(washed, paintOf(kRustAccent, t.opacity)), 6)) << x;
        for (int row : {22, 50, 77})
            EXPECT_TRUE(pixelIs(image, x, row, washed)) << x;
    }

    // Silence: both traces on the centre line.
    sound.samples.assign(2048, 128);
    image = transparentImage(200, 100);
    viz.render(image);
    EXPECT_TRUE(pixelIs(image, 100, 49, over(washed, paintOf(kRustAccent, 1.0)), 6));
    EXPECT_TRUE(pixelIs(image, 100, 50, over(washed, paintOf(kRustAccent, 1.0)), 6));
    EXPECT_TRUE(pixelIs(image, 100, 30, washed));

    // No data: the wash alone.
    sound.samples.clear();
    image = transparentImage(200, 100);
    viz.render(image);
    EXPECT_TRUE(pixelIs(image, 100, 50, washed));
    EXPECT_TRUE(pixelIs(image, 100, 75, washed));
}

TEST(Spectrum, DrawsTheLowestBinsAsBarsWithEchoes)
{
    FixedSound sound;
    ThemeSetting theme;
    Visualizer viz(sound, theme.reader());
    viz.setMode("spectrum");
    const Paint washed = paintOf(kRustBackground, 0.3);
    auto bar = [&](double f, double opacity) { return over(washed, paintOf(darkened(kRustAccent, f), opacity)); };

    // 1024 bins on 256 pixels: 128 bars of 2 pixels, one drawn, one gap;
    // 255 pixels high, so a bin of 100 stands 80 high with a 24-pixel echo.
    sound.bins.assign(1024, 0);
    sound.bins[0] = 100;
    sound.bins[10] = 128;  // 102.4 high
    sound.bins[64] = 255;
    sound.bins[127] = 255;
    std::fill(sound.bins.begin() + 128, sound.bins.end(), 255);  // beyond the lowest 128: not shown
    QImage image = transparentImage(256, 255);
    viz.render(image);
    EXPECT_TRUE(pixelIs(image, 0, 254, bar(0, 0.8)));
    EXPECT_TRUE(pixelIs(image, 0, 175, bar(0, 0.8)));
    EXPECT_TRUE(pixelIs(image, 0, 174, washed));
    EXPECT_TRUE(pixelIs(image, 0, 0, bar(0, 0.2)));  // the echo hangs from the top
    EXPECT_TRUE(pixelIs(image, 0, 23, bar(0, 0.2)));
    EXPECT_TRUE(pixelIs(image, 0, 24, washed));
    EXPECT_TRUE(pixelIs(image, 1, 254, washed));    // the gap
    EXPECT_TRUE(pixelIs(image, 2, 254, washed));    // an empty bin
    EXPECT_TRUE(pixelIs(image, 20, 153, bar(10 / 128.0, 0.8)));
    EXPECT_TRUE(pixelIs(image, 20, 140, washed));
    EXPECT_TRUE(pixelIs(image, 128, 254, bar(0.5, 0.8)));
    EXPECT_TRUE(pixelIs(image, 254, 254, bar(127 / 128.0, 0.8)));
    EXPECT_TRUE(pixelIs(image, 255, 254, washed));

    // Fewer bins than 128 widen the bars.
    sound.bins.assign(64, 100);
    image = transparentImage(256, 255);
    viz.render(image);
    EXPECT_TRUE(pixelIs(image, 6, 254, bar(1 / 64.0, 0.8)));
    EXPECT_TRUE(pixelIs(image, 7, 254, washed));

    // No data: the wash alone.
    sound.bins.clear();
    image = transparentImage(256, 255);
    viz.render(image);
    EXPECT_TRUE(pixelIs(image, 0, 254, washed));
}

}  // namespace
}  // namespace lido::viz::test
