#pragma once

class QWidget;

namespace lido::ui {

// The full-screen notice's fade: opacity 0.8 until 70 % of 2 s, then eased
// down to 0 at 2 s, where it stays. `elapsedMs` is the time since the
// notice was shown.
double fadeHintOpacity(double elapsedMs);

// Runs the fade on a widget each time it is shown.
void attachFadeHint(QWidget* hint);

}  // namespace lido::ui
