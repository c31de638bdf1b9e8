/*
 * Turns theme variables into the visualizer's colours. Each variable is read trimmed, with a fixed
 * hex value used when it is absent or blank, and parsed as six hex digits with an optional '#'.
 * shade darkens a colour by a different fraction per channel.
 */
#include "viz/VizColours.h"

#include <cmath>

namespace lido::viz {

namespace {

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

QString variableOr(const ThemeVariables& variables, const char* name, const char* fallback)
{
    // A ThemeVariables with no function behaves as if every variable were empty.
    const QString value = variables ? variables(QString::fromLatin1(name)).trimmed() : QString();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

}  // namespace

Rgb hexToRgb(const QString& text)
{
    const QString digits = text.startsWith(QLatin1Char('#')) ? text.mid(1) : text;
    // Three-digit shorthand and colour names are not read and give kUnreadableColour.
    if (digits.size() != 6) return kUnreadableColour;
    int value[6];
    for (int i = 0; i < 6; ++i) {
        value[i] = hexDigit(digits[i]);
        if (value[i] < 0) return kUnreadableColour;
    }
    return {value[0] * 16 + value[1], value[2] * 16 + value[3], value[4] * 16 + value[5]};
}

Rgb shade(Rgb colour, double f)
{
    // Example: f 0.5 and red 200 give 200 − 0.5 × 0.47 × 200 = 153.
    auto darken = [f](int c, double depth) { return int(std::lround(c - f * depth * c)); };
    return {darken(colour.r, 0.47), darken(colour.g, 0.55), darken(colour.b, 0.62)};
}

VizColours readVizColours(const ThemeVariables& variables)
{
    VizColours colours;
    colours.background = hexToRgb(variableOr(variables, "--bg-dark", "#e4d8c4"));
    colours.accentText = variableOr(variables, "--accent", "#8b3a2a");
    colours.accent = hexToRgb(colours.accentText);
    colours.textDim = hexToRgb(variableOr(variables, "--text-dim", "#a85e4e"));
    return colours;
}

}  // namespace lido::viz
