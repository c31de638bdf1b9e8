#pragma once

#include <QString>

#include <functional>

namespace lido::viz {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

// The colour a theme text stands for when it is not six hexadecimal digits.
inline constexpr Rgb kUnreadableColour{139, 58, 42};

// Six hexadecimal digits, with or without a leading "#", in either case;
// anything else gives kUnreadableColour.
Rgb hexToRgb(const QString& text);

// The accent darkened by f in [0, 1]: at f = 1 red, green and blue are
// scaled by 0.53, 0.45 and 0.38.
Rgb shade(Rgb colour, double f);

// Reads a theme variable of the document root by name ("--accent"); empty
// when it is not set.
using ThemeVariables = std::function<QString(const QString& name)>;

// The theme colours the visualizer draws with, read once per frame.
struct VizColours {
    Rgb background;     // --bg-dark
    Rgb accent;         // --accent
    Rgb textDim;        // --text-dim (no view draws with it yet)
    QString accentText; // --accent as read, for the waveform's main trace
};

// Empty or missing variables take the rust values #e4d8c4, #8b3a2a, #a85e4e.
VizColours readVizColours(const ThemeVariables& variables);

}  // namespace lido::viz
