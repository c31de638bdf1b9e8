// Theme colours, read at every frame.
#include "VizTestSupport.h"

namespace lido::viz::test {
namespace {

// A still particle at the centre of a 60 × 40 image and a wash at 0.5: after
// a dozen frames a clear pixel is the background, the particle's pixel
// (8 × accent + background) / 9.
struct Swatch {
    FixedSound sound;
    ThemeSetting theme;
    Visualizer viz{sound, theme.reader()};
    QImage image = transparentImage(60, 40);

    Swatch()
    {
        sound.bands = {1.0, 0.0, 0.0};
        viz.setSpeed(0);
        viz.setTrailAlpha(0.5);
        place(viz, {{0.0f, 0.0f}});
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            viz.render(image);
    }
    ::testing::AssertionResult shows(Rgb background, Rgb accent) const
    {
        const Paint mix{(8.0 * accent.r + background.r) / 9, (8.0 * accent.g + background.g) / 9,
                        (8.0 * accent.b + background.b) / 9, 1.0};
        if (auto clear = pixelIs(image, 2, 2, paintOf(background, 1.0)); !clear)
            return clear;
        return pixelIs(image, 30, 20, mix);
    }
};

struct ColourCase {
    const char* bgDark;
    const char* accent;
    Rgb background;
    Rgb accentDrawn;
};

TEST(Colours, ThemeVariablesAndTheirFallbacks)
{
    const Rgb unreadable{139, 58, 42};
    const ColourCase cases[] = {
        {"#111111", "#ffffff", {0x11, 0x11, 0x11}, {255, 255, 255}},
        {"", "", {0xe4, 0xd8, 0xc4}, {0x8b, 0x3a, 0x2a}},   // empty: the rust values
        {"  \t", " ", {0xe4, 0xd8, 0xc4}, {0x8b, 0x3a, 0x2a}},
        {" 0d1b2a ", "#E67E22", {0x0d, 0x1b, 0x2a}, {0xe6, 0x7e, 0x22}},  // trimmed, no "#", either case
        {"#AbCdEf", "3a5a3a", {0xab, 0xcd, 0xef}, {0x3a, 0x5a, 0x3a}},
        {"#12345", "#fff", unreadable, unreadable},          // not six digits
        {"#11111g", "white", unreadable, unreadable},
        {"##111111", "#1234567", unreadable, unreadable},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(std::string(c.bgDark) + " / " + c.accent);
        Swatch swatch;
        swatch.theme.vars.set("--bg-dark", QString::fromUtf8(c.bgDark));
        swatch.theme.vars.set("--accent", QString::fromUtf8(c.accent));
        swatch.frames(12);
        EXPECT_TRUE(swatch.shows(c.background, c.accentDrawn));
    }
}

TEST(Colours, AThemeChangeReachesTheNextFrame)
{
    Swatch swatch;
    swatch.frames(12);
    EXPECT_TRUE(swatch.shows({0xe4, 0xd8, 0xc4}, {0x8b, 0x3a, 0x2a}));

    swatch.theme.apply("obsidian");
    swatch.frames(1);
    // Half way from the rust background to obsidian's #111111.
    EXPECT_TRUE(pixelIs(swatch.image, 2, 2, {(0xe4 + 0x11) / 2.0, (0xd8 + 0x11) / 2.0, (0xc4 + 0x11) / 2.0, 1.0}));
    swatch.frames(11);
    EXPECT_TRUE(swatch.shows({0x11, 0x11, 0x11}, {255, 255, 255}));
}

TEST(Colours, TheWaveformTraceTakesAnyColourTheAccentNames)
{
    FixedSound sound;
    sound.samples.assign(2048, 128);
    ThemeSetting theme;
    theme.vars.set("--accent", "white");
    Visualizer viz(sound, theme.reader());
    viz.setMode("waveform");
    QImage image = transparentImage(100, 60);
    viz.render(image);
    // The main trace is white; its mirror, drawn over it at 0.3, is the
    // unreadable colour.
    const Paint washed = paintOf({0xe4, 0xd8, 0xc4}, 0.3);
    EXPECT_TRUE(pixelIs(image, 50, 29, over(over(washed, paintOf({255, 255, 255}, 1)), paintOf({139, 58, 42}, 0.3)), 6));
}

}  // namespace
}  // namespace lido::viz::test
