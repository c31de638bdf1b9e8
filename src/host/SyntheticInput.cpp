#include "host/SyntheticInput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>

#include <algorithm>

// Exported by Qt GUI and declared by Qt Test: they hand an event to the
// window system interface, which delivers it (shortcuts, focus, activation,
// popups, modal dialogs) exactly as it delivers the platform's own.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace lido {

namespace {

constexpr Qt::KeyboardModifiers kCommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

QString describe(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : QStringLiteral("'%1'").arg(w->objectName());
}

// Mouse events carry the window system's time; two clicks further apart than
// a double click's interval are two clicks.
int mouseTimestamp() {
    static QElapsedTimer clock;
    static int last = 0;
    if (!clock.isValid()) clock.start();
    last = std::max(last + QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1,
                    static_cast<int>(clock.elapsed()));
    return last;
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

QWindow* keyboardWindow(QWidget* fallback) {
    if (QWindow* focused = QGuiApplication::focusWindow()) return focused;
    return fallback ? fallback->window()->windowHandle() : nullptr;
}

void sendKeyPress(QWindow* target, const KeyStroke& stroke) {
    if (target) qt_handleKeyEvent(target, QEvent::KeyPress, stroke.key, stroke.modifiers, stroke.text, false, 1);
}

void sendKeyRelease(QWindow* target, const KeyStroke& stroke) {
    if (target) qt_handleKeyEvent(target, QEvent::KeyRelease, stroke.key, stroke.modifiers, stroke.text, false, 1);
}

void sendKeyStroke(QWindow* target, const KeyStroke& stroke) {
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
    QWindow* handle = window->windowHandle();
    if (!handle) return QStringLiteral("%1 has no window on screen").arg(describe(element));
    // A click in a window that is not active activates it first, as the
    // window manager does; then the press and release go where the window
    // system sends a real click's.
    if (!window->isActiveWindow() && !QApplication::activePopupWidget()) {
        window->activateWindow();
        if (!window->isActiveWindow()) QApplication::setActiveWindow(window);
    }
    const QPointF local(windowPos);
    const QPointF global = window->mapToGlobal(local);
    qt_handleMouseEvent(handle, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, mouseTimestamp());
    qt_handleMouseEvent(handle, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, mouseTimestamp());
    return {};
}

}  // namespace lido
