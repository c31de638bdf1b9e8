// The window on screens of every usual scale (QT_SCALE_FACTOR on Xvfb): it
// fits the screen, no control is cut off, and what it shows is drawn at the
// screen's own resolution rather than stretched from a smaller picture.
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "LidophoneProcess.h"
#include "X11Session.h"

namespace {

struct Placed {
    QRect rect;   // in the window, logical pixels
    QSize shown;  // the part its containers leave in sight
};

struct Layout {
    double ratio = 0;
    QSize window;
    std::map<QString, Placed> elements;
    std::map<QString, std::pair<QSize, QSize>> canvases;  // client size, drawing size
};

QSize sizeOf(const QString& text) {
    const QStringList wh = text.split(QLatin1Char('x'));
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

Layout readLayout(const QStringList& lines) {
    Layout layout;
    for (const QString& line : lines) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() == 2 && f[0] == QLatin1String("layout.device_pixel_ratio:")) layout.ratio = f[1].toDouble();
        if (f.size() == 2 && f[0] == QLatin1String("window.size:")) layout.window = sizeOf(f[1]);
        if (f.size() == 10 && f[0] == QLatin1String("layout:"))
            layout.elements[f[1]] = {QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt()),
                                     QSize(f[8].toInt(), f[9].toInt())};
        if (f.size() == 4 && f[0] == QLatin1String("canvas:")) layout.canvases[f[1]] = {sizeOf(f[2]), sizeOf(f[3])};
    }
    return layout;
}

double lightness(QRgb c) { return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c); }

// How many pixels each edge of the text in `area` takes to go from the
// background to the ink, along the rows: 0 or 1 where glyphs are drawn at
// the screen's resolution, 2 or more where a smaller picture was stretched.
// The median over every edge found.
double medianEdgeWidth(const QImage& image, const QRect& area) {
    std::map<int, int> counts;
    QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[int(lightness(image.pixel(x, y)))];
    const int background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    double ink = background;
    for (const auto& [level, n] : counts)
        if (std::abs(level - background) > std::abs(ink - background)) ink = level;
    const double span = ink - background;
    if (std::abs(span) < 60) return -1;  // no text to judge
    // 0 at the background, 1 at the ink.
    auto depth = [&](int x, int y) { return (lightness(image.pixel(x, y)) - background) / span; };
    std::vector<int> widths;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int x = inside.left();
        while (x <= inside.right()) {
            // From a background pixel, through the pixels between, to ink.
            if (depth(x, y) > 0.1) {
                ++x;
                continue;
            }
            int end = x + 1;
            while (end <= inside.right() && depth(end, y) > 0.1 && depth(end, y) < 0.9) ++end;
            if (end <= inside.right() && depth(end, y) >= 0.9) widths.push_back(end - x - 1);
            x = end;
        }
    }
    if (widths.size() < 20) return -1;
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    return widths[widths.size() / 2];
}

struct Screen {
    const char* scale;
    int width, height;  // device pixels
};

TEST(ScreenScale, TheWindowFitsNothingIsCutOffAndDrawingIsAtTheScreensResolution) {
    if (!X11Session::available()) GTEST_SKIP() << "needs Xvfb, xdotool and xset";
    const Screen screens[] = {{"1", 1366, 768}, {"1.25", 1920, 1080}, {"1.5", 1920, 1080}, {"2", 3840, 2160}};
    for (const Screen& screen : screens) {
        SCOPED_TRACE(QStringLiteral("scale %1 on %2 x %3").arg(screen.scale).arg(screen.width).arg(screen.height).toStdString());
        const double scale = QString::fromLatin1(screen.scale).toDouble();
        X11Session x11;
        ASSERT_TRUE(x11.start(screen.width, screen.height)) << x11.why().toStdString();
        const QString shot = e2eArtefact(QStringLiteral("scale-%1.png").arg(screen.scale));
        QFile::remove(shot);
        const LidophoneRun run = runLidophone(QStringLiteral("scale-%1").arg(screen.scale),
                                              {"wait 300", "click start-btn", "wait 800", "click tutorial-skip",
                                               "wait 600", "print-layout", "print-window", "screenshot " + shot, "quit"},
                                              60000,
                                              {{"QT_QPA_PLATFORM", "xcb"},
                                               {"DISPLAY", x11.display()},
                                               {"QT_SCALE_FACTOR", screen.scale}});
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        const Layout layout = readLayout(run.outLines());
        ASSERT_NEAR(layout.ratio, scale, 1e-6);

        // The window within the screen's room, in the screen's logical pixels.
        EXPECT_LE(layout.window.width(), std::floor(screen.width / scale));
        EXPECT_LE(layout.window.height(), std::floor(screen.height / scale));

        // Every control wholly in sight (once its panel is scrolled to it)
        // and within the window's width.
        ASSERT_GT(layout.elements.size(), 40u);
        for (const char* id : {"header", "instrument-selector", "viz-canvas", "keyboard", "transport-controls", "status-bar"})
            EXPECT_TRUE(layout.elements.count(id)) << id;
        for (const auto& [id, placed] : layout.elements) {
            EXPECT_EQ(placed.shown, placed.rect.size()) << id.toStdString() << " is cut off";
            EXPECT_GE(placed.rect.left(), 0) << id.toStdString();
            EXPECT_LE(placed.rect.right(), layout.window.width() - 1) << id.toStdString();
        }

        // The visualizer draws one image pixel per device pixel.
        ASSERT_TRUE(layout.canvases.count("viz-canvas"));
        const auto [client, drawing] = layout.canvases.at("viz-canvas");
        EXPECT_NEAR(drawing.width(), client.width() * scale, 1);
        EXPECT_NEAR(drawing.height(), client.height() * scale, 1);

        // The picture of the window has the screen's pixels, and the
        // header's texts have crisp edges.
        const QImage image(shot);
        ASSERT_FALSE(image.isNull());
        EXPECT_NEAR(image.width(), layout.window.width() * scale, 1);
        EXPECT_NEAR(image.height(), layout.window.height() * scale, 1);
        const QRect header = layout.elements.at("header").rect;
        const QRect headerPixels(QPoint(int(header.left() * scale), int(header.top() * scale)),
                                 QPoint(int((header.right() + 1) * scale) - 1, int((header.bottom() + 1) * scale) - 1));
        const double edge = medianEdgeWidth(image, headerPixels);
        EXPECT_GE(edge, 0) << "no text found in the header";
        EXPECT_LE(edge, 1) << "text edges take " << edge << " pixels";
    }
}

}  // namespace
