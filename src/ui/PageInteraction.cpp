#include "ui/PageInteraction.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace lido::ui {

namespace {

// A control is something a click gives focus to (selectors, sliders).
bool isControl(const QWidget* w)
{
    return w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus);
}

// Widgets whose value the wheel changes.
bool isValueControl(const QWidget* w)
{
    if (qobject_cast<const QScrollBar*>(w))
        return false;
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w)
        || qobject_cast<const QAbstractSpinBox*>(w);
}

}  // namespace

PageInteraction::PageInteraction(QWidget* root) : QObject(root), m_root(root)
{
    qApp->installEventFilter(this);
}

bool PageInteraction::isInside(const QWidget* w) const
{
    return w == m_root || m_root->isAncestorOf(w);
}

bool PageInteraction::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseButtonPress && type != QEvent::Wheel) || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    if (!isInside(widget))
        return QObject::eventFilter(watched, event);

    if (type == QEvent::MouseButtonPress) {
        // The press travels up from the widget under the pointer; a control
        // on the way keeps the focus where a click puts it.
        for (const QWidget* w = widget; w && isInside(w); w = w->parentWidget())
            if (isControl(w))
                return QObject::eventFilter(watched, event);
        QWidget* focus = QApplication::focusWidget();
        if (focus && isInside(focus))
            focus->clearFocus();
        return QObject::eventFilter(watched, event);
    }

    if (isValueControl(widget) && !widget->hasFocus()) {
        // Unhandled and not accepted, the wheel goes on to the parents: the
        // panel's scroll area scrolls.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lido::ui
