#pragma once

#include <QStringList>

namespace lido::ui {

// The default family compiled into the program (regular, bold, extra-bold,
// italic); the other families of the font selector are compiled in too.
inline constexpr char kBundledFontFamily[] = "JetBrains Mono";

// Registers the compiled-in font files with the font database and returns the
// family of each file registered (empty when the build carried no fonts). A
// family registered under a longer name ("Martian Mono SemiExpanded") is also
// found by the selector's name ("Martian Mono").
// Files registered before are not registered again.
// Needs the QGuiApplication to exist; the font database is thread-safe, so it
// may run on a worker thread during start-up.
QStringList registerBundledFonts();

// Registers only the compiled-in files of the families a CSS font list names
// ("'Fira Code', monospace"), those not registered yet: a family is read
// when the screen first shows text in it, not at every start.
void registerBundledFamilies(const QString& fontList);

}  // namespace lido::ui
