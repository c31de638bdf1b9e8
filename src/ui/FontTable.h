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

// What a font-family list may hold; a list beyond these names no family.
inline constexpr int kLongestFontList = 1024;  // characters
inline constexpr int kMostFontFamilies = 16;
inline constexpr int kLongestFamilyName = 64;

// The family names of a font-family list ("'Space Mono', monospace" gives
// Space Mono and monospace). Quotes are removed; characters that cannot be
// part of a family name are dropped, so a stored list cannot reach beyond
// the style sheet's font rule. A list longer than the bounds above gives no
// family at all (the generic monospace family is used), rather than making
// the font database search thousands of names.
QStringList parseFontFamilyList(const QString& list);

// The list written back in style-sheet form, every name quoted except the
// generic families.
QString styleSheetFontFamily(const QStringList& families);

}  // namespace lido::ui
