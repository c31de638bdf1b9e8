#pragma once

class QWidget;

namespace lido::ui {

// Whether the window a widget lies in is shown and yet cannot be seen:
// minimised, or reported by the window system as unmapped or as entirely
// covered by other windows. Drawing for it can wait until it is seen again.
// A window that was never shown (drawing into a canvas's image without a
// screen), or that the window system has said nothing of yet, is not out of
// sight.
bool outOfSight(const QWidget* widget);

// What the window system last said about the window being entirely covered.
void setWindowCovered(QWidget* window, bool covered);

}  // namespace lido::ui
