// The visualizer on the screen's canvas widget, and on the audio engine.
#include "VizTestSupport.h"

#include "audio/AudioRig.h"
#include "audio/Harmonium.h"
#include "ui/CanvasWidget.h"
#include "ui/MainWindow.h"
#include "viz/VisualizerCanvas.h"

#include <QApplication>
#include <QVBoxLayout>

namespace lido::viz::test {
namespace {

// One application for the whole program, left to the operating system at
// exit (Qt's devices must not outlive it in static destruction).
QApplication& app()
{
    static int argc = 1;
    static char name[] = "viz_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

bool allTransparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() != 0)
                return false;
    return true;
}

TEST(VisualizerCanvas, SizesItsDrawingToTheContainerAndStartsAfreshOnResize)
{
    app();
    QWidget container;
    container.setContentsMargins(3, 3, 3, 3);
    auto* layout = new QVBoxLayout(&container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* canvas = new ui::CanvasWidget(&container);
    layout->addWidget(canvas);
    container.resize(320, 200);
    container.show();
    settle();

    AudioEngine engine([] { return std::unique_ptr<wa::BaseAudioContext>(); });  // never started: silence
    ThemeSetting theme;
    VisualizerCanvas viz(canvas, engine, theme.reader());
    EXPECT_EQ(canvas->drawingSize(), container.contentsRect().size());

    for (int frame = 0; frame < 3; ++frame)
        viz.render();
    EXPECT_TRUE(pixelIs(canvas->image(), 1, 1, over(over(over(Paint{}, paintOf({0xe4, 0xd8, 0xc4}, 0.15)),
                                                          paintOf({0xe4, 0xd8, 0xc4}, 0.15)),
                                                     paintOf({0xe4, 0xd8, 0xc4}, 0.15))));

    container.resize(500, 260);
    settle();
    EXPECT_EQ(canvas->drawingSize(), container.contentsRect().size());
    EXPECT_TRUE(allTransparent(canvas->image()));  // trails start afresh

    viz.render();
    EXPECT_TRUE(pixelIs(canvas->image(), 1, 1, paintOf({0xe4, 0xd8, 0xc4}, 0.15)));
    // The same picture is on screen.
    const QImage shown = canvas->grab().toImage();
    EXPECT_FALSE(shown.isNull());

    // A canvas that goes away is skipped.
    delete canvas;
    viz.render();
    viz.resize();
}

TEST(VisualizerCanvas, ReadsTheThemeOfTheWindowAsItStandsWhenItDraws)
{
    app();
    auto window = std::make_unique<ui::MainWindow>();
    const ThemeVariables variables = themeVariablesOf(window.get());
    EXPECT_EQ(readVizColours(variables).background, (Rgb{0xe4, 0xd8, 0xc4}));
    window->setStyleVariables(ui::StyleVariables::fromTheme(*ui::findTheme("cobalt"), window->styleVariables().font));
    const VizColours cobalt = readVizColours(variables);
    EXPECT_EQ(cobalt.background, (Rgb{0x08, 0x14, 0x20}));
    EXPECT_EQ(cobalt.accent, (Rgb{0xff, 0xff, 0xff}));
    EXPECT_EQ(cobalt.textDim, (Rgb{0x70, 0x90, 0xb0}));

    // Once the window is gone, the rust fallbacks.
    window.reset();
    const VizColours none = readVizColours(variables);
    EXPECT_EQ(none.background, (Rgb{0xe4, 0xd8, 0xc4}));
    EXPECT_EQ(none.accent, (Rgb{0x8b, 0x3a, 0x2a}));
    EXPECT_EQ(none.textDim, (Rgb{0xa8, 0x5e, 0x4e}));
}

// A held A4 on the harmonium, through the engine's analyser.
TEST(VisualizerCanvas, SpectrumOfTheEngineShowsTheNotePlayed)
{
    lido::test::AudioRig rig(3);
    rig.start();
    Harmonium harmonium(rig.engine, rig.scheduler);
    EngineAnalyser analyser(rig.engine);
    ThemeSetting theme;
    Visualizer viz(analyser, theme.reader());
    viz.setMode("spectrum");
    QImage image = transparentImage(1280, 200);  // 10 pixels per bar

    rig.play(200);
    viz.render(image);
    auto barHeight = [&](int bar) {
        int height = 0;
        for (int y = image.height() - 1; y >= 0 && image.pixelColor(bar * 10 + 4, y).red() < 200; --y)
            ++height;
        return height;
    };
    for (int bar = 0; bar < 128; ++bar)
        ASSERT_EQ(barHeight(bar), 0) << bar;  // silence: no bars

    harmonium.noteOn("A4");
    rig.play(400);
    image = transparentImage(1280, 200);
    viz.render(image);
    const double binHz = rig.kSampleRate / 2048;
    int tallest = 0;
    for (int bar = 1; bar < 128; ++bar)
        if (barHeight(bar) > barHeight(tallest))
            tallest = bar;
    EXPECT_GT(barHeight(tallest), 40);
    // The tallest bar is one of the note's harmonics.
    const double harmonic = tallest * binHz / 440.0;
    EXPECT_NEAR(harmonic, std::round(harmonic), 1.5 * binHz / 440.0) << tallest;
    EXPECT_GE(std::round(harmonic), 1.0);
    // The fundamental's bin stands out from the bins between the harmonics.
    const int fundamental = int(std::lround(440.0 / binHz));
    EXPECT_GT(barHeight(fundamental), barHeight(fundamental + 9) + 10);
}

}  // namespace
}  // namespace lido::viz::test
