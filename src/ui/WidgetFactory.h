#pragma once

#include <QString>
#include <QStringList>

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace lido::ui {

// Small constructors for the screen's plain elements: an id (objectName),
// state classes and, for text, plain-text content.
QFrame* makeFrame(QWidget* parent, const QString& id = {}, const QStringList& classes = {});
QLabel* makeLabel(QWidget* parent, const QString& text, const QString& id = {}, const QStringList& classes = {});
// Buttons take the keyboard focus from Tab only (a click leaves it where it
// was) and are pressed with Return; Space and the note keys stay with the
// instrument wherever the focus is.
QPushButton* makeButton(QWidget* parent, const QString& text, const QString& id = {}, const QStringList& classes = {});

// A row or column layout on a widget, with no margins and the given gap.
QBoxLayout* makeRow(QWidget* w, int gap);
QBoxLayout* makeColumn(QWidget* w, int gap);

// Text from the constant tables, which are UTF-8.
inline QString text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace lido::ui
