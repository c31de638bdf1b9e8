#pragma once

class QWidget;

namespace lido::ui {

// Where typing goes. The instrument's keys (note keys, Space, the arrows and
// the shortcuts) belong to the main window, and only while keys are typed
// into it: a key the window system delivers to a dialog, to another window,
// or to a text field anywhere is that place's to handle as usual. A
// selector's open list counts as part of the window it belongs to.

// Whether the widget is a place where text is typed: a line edit, a text
// edit, a spin box or an editable selector (or inside one).
bool isTextEntry(const QWidget* w);

// Whether a key delivered to `receiver` (the focus widget of the window the
// window system delivered it to, or that window) is typed into `mainWindow`
// as an instrument: the receiver is in that window, no other window of the
// application is active, and it is no text entry.
bool typedIntoMainWindow(const QWidget* receiver, const QWidget* mainWindow);

}  // namespace lido::ui
