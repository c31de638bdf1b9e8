#include "ui/KeyboardFocus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace lido::ui {

namespace {

// The window a widget is typed into; an open list of a selector is a popup
// window of its own that belongs to the selector's window.
const QWidget* owningWindow(const QWidget* w)
{
    const QWidget* window = w->window();
    while (window->windowType() == Qt::Popup && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

}  // namespace

bool isTextEntry(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w)
            || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
            return true;
        if (auto* combo = qobject_cast<const QComboBox*>(w); combo && combo->isEditable())
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

bool typedIntoMainWindow(const QWidget* receiver, const QWidget* mainWindow)
{
    if (!receiver || !mainWindow || owningWindow(receiver) != mainWindow)
        return false;
    // Without a window manager no window may be active at all; keys then go
    // where the window system sent them.
    const QWidget* active = QApplication::activeWindow();
    if (active && owningWindow(active) != mainWindow)
        return false;
    return !isTextEntry(receiver);
}

}  // namespace lido::ui
