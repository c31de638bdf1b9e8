/*
 * Holds the font selector's five choices and converts font-family lists between stored text and
 * style-sheet text. parseFontFamilyList keeps only letters, digits, spaces, hyphens and
 * underscores in each name, and styleSheetFontFamily quotes the names again.
 */
#include "ui/FontTable.h"

namespace lido::ui {

const std::array<FontChoice, 5> fontTable = {{
    {"'JetBrains Mono', monospace", "JetBrains Mono"},
    {"'Space Mono', monospace", "Space Mono"},
    {"'Martian Mono', monospace", "Martian Mono"},
    {"'IBM Plex Mono', monospace", "IBM Plex Mono"},
    {"'Fira Code', monospace", "Fira Code"},
}};

QString defaultFontList()
{
    return QString::fromLatin1(fontTable[0].value);
}

namespace {

bool isGenericFamily(const QString& name)
{
    static const QStringList generic = {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui"};
    return generic.contains(name);
}

}  // namespace

QStringList parseFontFamilyList(const QString& list)
{
    // A list over 1024 characters is refused before it is split.
    if (list.size() > kLongestFontList)
        return {};
    QStringList families;
    for (const QString& part : list.split(QLatin1Char(','))) {
        QString name;
        for (QChar c : part)
            if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_'))
                name.append(c);
        // This trims and collapses spaces, so "' Fira  Code'" becomes Fira Code.
        name = name.simplified();
        if (name.isEmpty())
            continue;
        // A name over 64 characters, or a 17th non-empty name, empties the whole result, not just
        // the remainder.
        if (name.size() > kLongestFamilyName || families.size() == kMostFontFamilies)
            return {};
        families.append(name);
    }
    return families;
}

QString styleSheetFontFamily(const QStringList& families)
{
    QStringList quoted;
    for (const QString& name : families)
        quoted.append(isGenericFamily(name) ? name : QLatin1Char('\'') + name + QLatin1Char('\''));
    // For example, {Space Mono, monospace} gives "'Space Mono', monospace". An empty list gives
    // monospace.
    return quoted.isEmpty() ? QStringLiteral("monospace") : quoted.join(QStringLiteral(", "));
}

}  // namespace lido::ui
