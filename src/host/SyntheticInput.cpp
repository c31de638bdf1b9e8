#include "host/SyntheticInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>
#include <QKeySequence>
#include <QMouseEvent>
#include <QWidget>

// Exported by Qt GUI and declared by Qt Test's keyboard helpers: delivers
// the ShortcutOverride event and, when the key is a shortcut, triggers it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace lido {

namespace {

constexpr Qt::KeyboardModifiers kCommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

QString describe(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : QStringLiteral("'%1'").arg(w->objectName());
}

void sendMouse(QWidget* receiver, QEvent::Type type, const QPoint& windowPos, Qt::MouseButtons buttons) {
    const QPointF local = receiver->mapFrom(receiver->window(), QPointF(windowPos));
    QMouseEvent event(type, local, QPointF(windowPos), receiver->mapToGlobal(local), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

}  // namespace

std::optional<KeyStroke> parseKeyStroke(const QString& written) {
    KeyStroke stroke;
    if (written.size() == 1) {
        const QChar c = written.at(0);
        stroke.key = c.toUpper().unicode();
        stroke.text = written;
        if (c.isLetter() && c.isUpper()) stroke.modifiers = Qt::ShiftModifier;
        return stroke;
    }
    const QKeySequence sequence = QKeySequence::fromString(written, QKeySequence::PortableText);
    if (sequence.count() != 1) return std::nullopt;
    const QKeyCombination combination = sequence[0];
    if (combination.key() == Qt::Key_unknown) return std::nullopt;
    stroke.key = combination.key();
    stroke.modifiers = combination.keyboardModifiers();
    // Printable keys type their character unless a command modifier is held.
    if (stroke.key >= 0x20 && stroke.key <= 0x7e && !(stroke.modifiers & kCommandModifiers)) {
        const QChar c(stroke.key);
        stroke.text = (stroke.modifiers & Qt::ShiftModifier) ? QString(c) : QString(c.toLower());
    }
    return stroke;
}

void sendKeyPress(QWidget* target, const KeyStroke& stroke) {
    QKeyEvent press(QEvent::KeyPress, stroke.key, stroke.modifiers, stroke.text);
    if (!qt_sendShortcutOverrideEvent(target, press.timestamp(), stroke.key, stroke.modifiers, stroke.text, false,
                                      1))
        QApplication::sendEvent(target, &press);
}

void sendKeyRelease(QWidget* target, const KeyStroke& stroke) {
    QKeyEvent release(QEvent::KeyRelease, stroke.key, stroke.modifiers, stroke.text);
    QApplication::sendEvent(target, &release);
}

void sendKeyStroke(QWidget* target, const KeyStroke& stroke) {
    sendKeyPress(target, stroke);
    sendKeyRelease(target, stroke);
}

void sendMouseMove(QWidget* window, const QPoint& windowPos) {
    QWindow* handle = window->windowHandle();
    if (!handle) return;
    QMouseEvent move(QEvent::MouseMove, QPointF(windowPos), QPointF(windowPos), window->mapToGlobal(QPointF(windowPos)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
}

QString clickElement(QWidget* element) {
    if (!element->isVisible()) return QStringLiteral("%1 is not visible").arg(describe(element));
    QWidget* window = element->window();
    const QPoint windowPos = element->mapTo(window, element->rect().center());
    QWidget* onTop = window->childAt(windowPos);
    if (!onTop) onTop = window;
    // The element itself, a child of it, or a parent it lets clicks through to.
    if (onTop != element && !element->isAncestorOf(onTop) && !onTop->isAncestorOf(element))
        return QStringLiteral("%1 is covered by %2").arg(describe(element), describe(onTop));
    sendMouse(onTop, QEvent::MouseButtonPress, windowPos, Qt::LeftButton);
    sendMouse(onTop, QEvent::MouseButtonRelease, windowPos, Qt::NoButton);
    return {};
}

}  // namespace lido
