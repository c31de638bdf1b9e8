#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace lido::ui {

// State classes live in a widget's "class" property (a QStringList) so the
// style sheet selects them with [class~="name"]. Class `hidden` hides the
// widget and takes it out of its layout.
QStringList classesOf(const QWidget* w);
bool hasClass(const QWidget* w, const QString& name);
// Sets the whole list; when it changed, re-polishes the widget and its
// descendants (the style sheet has rules on descendants of classed elements)
// and refreshes whether the widget is displayed.
void setClasses(QWidget* w, const QStringList& classes);
// The classes of a widget being built: the list and the look the style
// sheet cannot give (opacity), without polishing or showing anything.
void initClasses(QWidget* w, const QStringList& classes);
void addClass(QWidget* w, const QString& name);
void removeClass(QWidget* w, const QString& name);

// A widget is displayed unless it carries `hidden`, or one of the classes
// listed in its "hideClasses" property (the highway's `inactive`), or it has
// the "hideWhenEmpty" property and holds no child widget (the track list).
void refreshDisplayed(QWidget* w);

// Marks a container that is not displayed while it holds no child widget.
void hideWhileEmpty(QWidget* container);
// A child widget with this property set is there only to be measured: a
// container that hides while empty does not count it.
inline constexpr char kLayoutProbeProperty[] = "layoutProbe";

// Opacity as a style value: 1 removes the effect.
void setWidgetOpacity(QWidget* w, double opacity);

}  // namespace lido::ui
