/*
 * Keeps a widget's CSS-like classes as a string list in its "class" property, which style sheets
 * can select on. setClasses repolishes the widget and its descendants, applies the opacity rules
 * and re-evaluates visibility. initClasses only stores the classes and applies opacity, with no
 * repolish or visibility check. A widget is hidden when it has "hidden" or any class listed in its
 * "hideClasses" property, or when it is a hideWhileEmpty container with no counted child widgets.
 */
#include "ui/ClassList.h"

#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QStyle>
#include <QWidget>

namespace lido::ui {

namespace {

constexpr char kClassProperty[] = "class";

void repolishTree(QWidget* w)
{
    QStyle* style = w->style();
    style->unpolish(w);
    style->polish(w);
    // findChildren searches recursively, so every descendant is repolished, except those that are
    // windows of their own.
    for (QWidget* child : w->findChildren<QWidget*>())
        if (!child->isWindow()) {
            child->style()->unpolish(child);
            child->style()->polish(child);
        }
    w->update();
}

// Classes whose look QSS cannot express: the opacity they give an element.
struct ClassOpacity {
    const char* element;
    const char* state;
    double opacity;
};
constexpr ClassOpacity kClassOpacities[] = {
    {"track-chip", "muted", 0.35},
    {"band-part", "muted", 0.45},
};

void applyClassOpacity(QWidget* w, const QStringList& classes)
{
    for (const ClassOpacity& rule : kClassOpacities) {
        if (!classes.contains(QLatin1String(rule.element)))
            continue;
        // A "track-chip" that also has "muted" gets 0.35; one without it gets 1.0, which removes
        // the effect.
        setWidgetOpacity(w, classes.contains(QLatin1String(rule.state)) ? rule.opacity : 1.0);
    }
}

// Re-checks an emptiness-watched container whenever its children change.
class EmptinessWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
            if (auto* w = qobject_cast<QWidget*>(watched))
                refreshDisplayed(w);
        return false;
    }
};

}  // namespace

void hideWhileEmpty(QWidget* container)
{
    if (!container)
        return;
    container->setProperty("hideWhenEmpty", true);
    // The watcher is parented to the container, so it is deleted along with it.
    container->installEventFilter(new EmptinessWatcher(container));
    refreshDisplayed(container);
}

QStringList classesOf(const QWidget* w)
{
    if (!w)
        return {};
    return w->property(kClassProperty).toStringList();
}

bool hasClass(const QWidget* w, const QString& name)
{
    return classesOf(w).contains(name);
}

void setClasses(QWidget* w, const QStringList& classes)
{
    // Unchanged classes cause no repolish.
    if (!w || classesOf(w) == classes)
        return;
    w->setProperty(kClassProperty, classes);
    repolishTree(w);
    applyClassOpacity(w, classes);
    refreshDisplayed(w);
}

void initClasses(QWidget* w, const QStringList& classes)
{
    if (!w)
        return;
    w->setProperty(kClassProperty, classes);
    applyClassOpacity(w, classes);
}

void addClass(QWidget* w, const QString& name)
{
    QStringList classes = classesOf(w);
    // classesOf gives an empty list for a null widget, so reading it before the null check is
    // harmless.
    if (!w || classes.contains(name))
        return;
    classes.append(name);
    setClasses(w, classes);
}

void removeClass(QWidget* w, const QString& name)
{
    QStringList classes = classesOf(w);
    // removeAll returns how many were removed; zero means the class was absent.
    if (!w || !classes.removeAll(name))
        return;
    setClasses(w, classes);
}

void refreshDisplayed(QWidget* w)
{
    if (!w)
        return;
    const QStringList classes = classesOf(w);
    bool displayed = !classes.contains(QStringLiteral("hidden"));
    for (const QString& hiding : w->property("hideClasses").toStringList())
        if (classes.contains(hiding))
            displayed = false;
    if (w->property("hideWhenEmpty").toBool()) {
        bool empty = true;
        for (QObject* child : w->children())
            if (child->isWidgetType() && !child->property(kLayoutProbeProperty).toBool())
                empty = false;
        if (empty)
            displayed = false;
    }
    // isHidden equal to displayed means the state is wrong, so setVisible is called only when it
    // must change.
    if (w->isHidden() == displayed)
        w->setVisible(displayed);
}

void setWidgetOpacity(QWidget* w, double opacity)
{
    if (!w)
        return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    // Full opacity or more drops the effect instead of keeping one at 1.
    if (opacity >= 1.0) {
        if (effect)
            w->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        // The widget takes the effect as its graphics effect and is also its QObject parent.
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

}  // namespace lido::ui
