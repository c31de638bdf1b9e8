/*
 * Creates the screen's plain frames, labels, buttons and margin-free box layouts with shared
 * defaults. Each widget goes through identify, which sets the object name and class list only when
 * they are non-empty, so the default arguments leave both untouched.
 */
#include "ui/WidgetFactory.h"

#include "ui/Accessibility.h"
#include "ui/ClassList.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lido::ui {

namespace {

void identify(QWidget* w, const QString& id, const QStringList& classes)
{
    if (!id.isEmpty())
        w->setObjectName(id);
    if (!classes.isEmpty())
        initClasses(w, classes);
}

}  // namespace

QFrame* makeFrame(QWidget* parent, const QString& id, const QStringList& classes)
{
    auto* frame = new QFrame(parent);
    // Without this attribute a plain frame would not paint a style sheet background.
    frame->setAttribute(Qt::WA_StyledBackground);
    identify(frame, id, classes);
    return frame;
}

QLabel* makeLabel(QWidget* parent, const QString& text, const QString& id, const QStringList& classes)
{
    auto* label = new QLabel(text, parent);
    // Plain text, so text that looks like markup shows literally instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    identify(label, id, classes);
    return label;
}

QPushButton* makeButton(QWidget* parent, const QString& text, const QString& id, const QStringList& classes)
{
    auto* button = new QPushButton(text, parent);
    button->setFocusPolicy(Qt::TabFocus);
    // Not made a default button when focused inside a dialog.
    button->setAutoDefault(false);
    makeTabStop(button);
    identify(button, id, classes);
    return button;
}

QBoxLayout* makeRow(QWidget* w, int gap)
{
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    return row;
}

QBoxLayout* makeColumn(QWidget* w, int gap)
{
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(gap);
    return column;
}

}  // namespace lido::ui
