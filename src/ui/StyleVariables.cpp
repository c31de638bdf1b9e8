/*
 * Holds the root style variables: thirteen colour strings in kColourVariables order plus the font
 * list. Names resolve through colourVariableIndex, with --font handled apart because it is not a
 * colour; colour() parses the stored string and falls back to the default theme's entry at the
 * same index.
 */
#include "ui/StyleVariables.h"

#include "ui/FontTable.h"

namespace lido::ui {

StyleVariables StyleVariables::defaults()
{
    return fromTheme(defaultTheme(), defaultFontList());
}

StyleVariables StyleVariables::fromTheme(const Theme& theme, const QString& font)
{
    StyleVariables vars;
    for (std::size_t i = 0; i < kColourVariableCount; ++i)
        vars.colours[i] = QString::fromLatin1(theme.colours[i]);
    vars.font = font;
    return vars;
}

QString StyleVariables::get(const QString& name) const
{
    if (name == QLatin1String("--font"))
        return font;
    const int index = colourVariableIndex(name.toStdString());
    // An unknown name yields -1 and so an empty string, never an out-of-range read.
    return index < 0 ? QString() : colours[std::size_t(index)];
}

bool StyleVariables::set(const QString& name, const QString& value)
{
    if (name == QLatin1String("--font")) {
        font = value;
        return true;
    }
    const int index = colourVariableIndex(name.toStdString());
    if (index < 0)
        return false;
    colours[std::size_t(index)] = value;
    return true;
}

QColor StyleVariables::colour(const QString& name) const
{
    const int index = colourVariableIndex(name.toStdString());
    if (index < 0)
        return {};
    // Trimmed first, so a value written through set() with spaces around it still parses.
    const QColor value(colours[std::size_t(index)].trimmed());
    if (value.isValid())
        return value;
    return QColor(QString::fromLatin1(defaultTheme().colours[std::size_t(index)]));
}

}  // namespace lido::ui
