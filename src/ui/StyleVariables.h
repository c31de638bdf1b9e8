#pragma once

#include "ui/ThemeTable.h"

#include <QColor>
#include <QString>

#include <array>

namespace lido::ui {

// The values of the document root's style variables: the thirteen colours and
// the font-family list. The style sheet is a function of these.
struct StyleVariables {
    std::array<QString, kColourVariableCount> colours;  // kColourVariables order
    QString font;

    // The rust colours and the JetBrains Mono list: the screen before any
    // theme or font is applied.
    static StyleVariables defaults();
    static StyleVariables fromTheme(const Theme& theme, const QString& font);

    // By variable name ("--accent", "--font"); empty for an unknown name.
    QString get(const QString& name) const;
    // Returns false for an unknown name.
    bool set(const QString& name, const QString& value);
    // A colour variable as a colour; the rust value where the variable is
    // empty or not a colour.
    QColor colour(const QString& name) const;
};

}  // namespace lido::ui
