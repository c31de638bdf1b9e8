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
    // A click's focus goes to the first widget up from the one clicked that
    // takes focus by click: a control, or else the root.
    root->setFocusPolicy(Qt::ClickFocus);
    root->setFocus(Qt::OtherFocusReason);
    qApp->installEventFilter(this);
}

bool PageInteraction::isInside(const QWidget* w) const
{
    return w == m_root || m_root->isAncestorOf(w);
}

bool PageInteraction::eventFilter(QObject* watched, QEvent* event)
{
    // Shown in a window that has no focus yet, the root takes it, before the
    // window hands it to its first control.
    if (watched == m_root && event->type() == QEvent::Show && !m_root->window()->focusWidget())
        m_root->setFocus(Qt::OtherFocusReason);
    if (event->type() != QEvent::Wheel || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    if (isInside(widget) && isValueControl(widget) && !widget->hasFocus()) {
        // Unhandled and not accepted, the wheel goes on to the parents: the
        // panel's scroll area scrolls.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lido::ui
