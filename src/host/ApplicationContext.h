#pragma once

#include <QString>
#include <QStringList>

namespace lido {

// What the host prepares before the window is built: the bundled font the
// screen starts in, the compiled-in resources and the style sheet.
struct ApplicationContext {
    QString styleSheet;  // the application style sheet; empty: none
};

struct ContextResult {
    ApplicationContext context;
    QString error;  // empty when the context was built
    bool ok() const { return error.isEmpty(); }
};

// Builds the context. Runs on a worker thread, after the QApplication exists,
// while the UI thread builds the screen's widgets (which reach the fonts only
// through the font database's own lock); it may register fonts and resources
// but must not touch widgets. The window is shown only once it has ended.
ContextResult buildContext();

}  // namespace lido
