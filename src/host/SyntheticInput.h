#pragma once

#include <QPoint>

#include <QString>

#include <optional>

class QWidget;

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

// Presses and releases the key on target, with a shortcut override first,
// as a real key press arrives.
void sendKeyStroke(QWidget* target, const KeyStroke& stroke);
// Half a stroke: the press alone (held) or the release alone.
void sendKeyPress(QWidget* target, const KeyStroke& stroke);
void sendKeyRelease(QWidget* target, const KeyStroke& stroke);
// Moves the pointer over the window, as the system would report it.
void sendMouseMove(QWidget* window, const QPoint& windowPos);

// Presses and releases the left mouse button at the centre of element. The
// events go, as a real click's would, to the widget on top at that point
// and travel up its parents until one accepts them. Returns an empty string,
// or why the click could not be made (element hidden or covered).
QString clickElement(QWidget* element);

}  // namespace lido
