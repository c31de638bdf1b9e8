#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace lido::ui {

struct FontChoice {
    const char* value;  // a font-family list, as stored and as the selector's option value
    const char* label;
};

// The five families of the font selector; the first is the default.
extern const std::array<FontChoice, 5> fontTable;

QString defaultFontList();

// The family names of a font-family list ("'Space Mono', monospace" gives
// Space Mono and monospace). Quotes are removed; characters that cannot be
// part of a family name are dropped, so a stored list cannot reach beyond
// the style sheet's font rule.
QStringList parseFontFamilyList(const QString& list);

// The list written back in style-sheet form, every name quoted except the
// generic families.
QString styleSheetFontFamily(const QStringList& families);

}  // namespace lido::ui
