#pragma once

#include <QPoint>

#include <QString>

#include <optional>

class QWidget;
class QWindow;

namespace lido {

// One key as typed: Qt key code, modifiers and the text it produces.
struct KeyStroke {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

// "a", "Z" (shifted), "5", "Space", "Escape", "Shift+F", "Ctrl+Z"...: a single
// character is that character's key, anything longer a Qt key name with
// optional modifiers. Nothing for a name Qt does not know.
std::optional<KeyStroke> parseKeyStroke(const QString& written);

// The window a typed key goes to: the one with the keyboard focus, else
// `fallback`'s window.
QWindow* keyboardWindow(QWidget* fallback);
// Presses and releases the key in the window as the window system delivers
// a real key: shortcuts first, then the window's focus widget, an open
// popup, or nothing while a modal dialog blocks the window.
void sendKeyStroke(QWindow* target, const KeyStroke& stroke);
// Half a stroke: the press alone (held) or the release alone.
void sendKeyPress(QWindow* target, const KeyStroke& stroke);
void sendKeyRelease(QWindow* target, const KeyStroke& stroke);
// Moves the pointer over the window, as the system would report it.
void sendMouseMove(QWidget* window, const QPoint& windowPos);

// Presses and releases the left mouse button at the centre of element, as
// a real click: its window is activated as a window manager would, and the
// window system delivers the events (to the widget on top at that point,
// giving focus as a click does). Returns an empty string, or why the click
// could not be made (element hidden or covered).
QString clickElement(QWidget* element);

}  // namespace lido
