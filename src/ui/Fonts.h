#pragma once

#include <QStringList>

namespace lido::ui {

// The family compiled into the program (regular, bold, extra-bold, italic).
inline constexpr char kBundledFontFamily[] = "JetBrains Mono";

// Registers the compiled-in font files with the font database and returns the
// family of each file registered (empty when the build carried no fonts).
// Registers once; later calls return the first call's result.
// Needs the QGuiApplication to exist; the font database is thread-safe, so it
// may run on a worker thread during start-up.
QStringList registerBundledFonts();

}  // namespace lido::ui
