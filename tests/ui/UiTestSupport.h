/*
 * Helpers shared by the UI tests: one process-wide QApplication, a shown and settled MainWindow, a
 * two-octave key set, and pixel grabbing and colour matching over a widget. shownWindow calls
 * uiApp first, so the application exists before any widget is made. The colour helpers compare
 * red, green and blue, each within a tolerance.
 */
#pragma once

#include "ui/KeyboardWidget.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <memory>
#include <vector>

namespace lido::ui::test {

// One QApplication for the whole test program (offscreen platform).
inline QApplication& uiApp()
{
    // Static because QApplication keeps references to argc and argv, which must stay valid as long
    // as it lives.
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    // Created once and never deleted, so it lasts until the process ends.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline void settle()
{
    // Several passes also handle events posted while earlier ones were handled, such as layout
    // after show.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// A shown main window of the given size, laid out and styled.
inline std::unique_ptr<MainWindow> shownWindow(int width = 1400, int height = 900)
{
    uiApp();
    auto window = std::make_unique<MainWindow>();
    window->resize(width, height);
    window->show();
    settle();
    return window;
}

// The 25 keys from C3 to C5 with the computer keys that play them.
inline std::vector<KeySpec> twoOctaveKeys()
{
    static const char* pitches[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const char* labels[] = {"Z", "S", "X", "D", "C", "V", "G", "B", "H", "N", "J", "M", "Q",
                                   "2", "W", "3", "E", "R", "5", "T", "6", "Y", "7", "U", "I"};
    std::vector<KeySpec> keys;
    for (int i = 0; i < 25; ++i) {
        const QString pitch = QString::fromLatin1(pitches[i % 12]);
        // Key i gets pitch i mod 12 and octave 3 + i / 12: i = 12 is C4, i = 24 is C5.
        const QString note = pitch + QString::number(3 + i / 12);
        const QString label = QString::fromLatin1(labels[i]);
        // A key is black when its pitch holds a sharp. The last field reads, for i = 0, "Press Z →
        // C3".
        keys.push_back({note, label, pitch.contains(QLatin1Char('#')),
                        QStringLiteral("Press ") + label + QStringLiteral(" \u2192 ") + note});
    }
    return keys;
}

// The window's pixels over one widget.
inline QImage grabOver(QWidget* window, QWidget* widget)
{
    // Maps the widget's origin into window coordinates, so the grab shows that area as drawn in
    // the window, including anything painted over it.
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // RGB32 fixes the format so that images from different grabs can be compared directly.
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool closeTo(QColor a, QColor b, int tolerance = 6)
{
    // Alpha is not compared.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

inline int countPixels(const QImage& image, QColor colour, int tolerance = 6)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (closeTo(image.pixelColor(x, y), colour, tolerance))
                ++count;
    return count;
}

}  // namespace lido::ui::test
