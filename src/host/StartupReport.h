#pragma once

class QWidget;

namespace lido {

// Prints "first_frame_ms: X" to standard output when window, or anything
// in it, is first painted: the time from the process's start.
void reportFirstFrame(QWidget* window);

}  // namespace lido
