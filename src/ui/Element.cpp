/*
 * Element keeps a guarded pointer to one widget and turns each call into the matching call on that
 * widget's concrete type: label, button, Selector, Range or line edit. A call on any other type,
 * or on a deleted widget, does nothing. Attributes other than "title" are stored as dynamic
 * properties, so the widget gets a DynamicPropertyChange event it can react to. Every handler
 * hangs on one hidden child object per widget, either as the context of a connection or as the
 * parent of a ClickWatcher, so deleting that child drops them all at once.
 */
#include "ui/Element.h"

#include <QScrollArea>

#include "ui/ClassList.h"
#include "ui/FormControls.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>

#include <cmath>

namespace lido::ui {

namespace {

constexpr char kHandlerContextName[] = "lido-event-handlers";
constexpr char kWidthPercentProperty[] = "styleWidthPercent";

// A name such as "data-note" becomes the property "attr:data-note". The prefix keeps attributes
// apart from the widget's own properties.
QByteArray attributeProperty(const QString& name)
{
    return "attr:" + name.toUtf8();
}

// A click on an element that is no button: the left button pressed on it
// and let go over it.
class ClickWatcher : public QObject {
public:
    // The watcher is parented to the handler context, so deleting that context also deletes the
    // watcher, and Qt then drops it from the widget's filters.
    ClickWatcher(QWidget* widget, Element::Handler handler, QObject* parent)
        : QObject(parent), m_widget(widget), m_handler(std::move(handler))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A disabled element gets no click. Returning false still lets the widget handle the event
        // itself.
        if (watched != m_widget || !m_widget->isEnabled())
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            // A press of any other button clears the flag, so a right press followed by a left
            // release is not a click.
            m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseButtonRelease && m_pressed) {
            m_pressed = false;
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A release outside the widget does not count, so a press dragged off is dropped. On a
            // 100x20 widget, a release at (120, 5) lies outside the rect and the handler does not
            // run.
            if (mouse->button() == Qt::LeftButton && m_widget->rect().contains(mouse->position().toPoint()))
                m_handler();
        }
        // The watcher only observes and never takes the event from the widget.
        return false;
    }

private:
    QWidget* m_widget;
    Element::Handler m_handler;
    bool m_pressed = false;
};

}  // namespace

QString Element::id() const
{
    return m_widget ? m_widget->objectName() : QString();
}

QString Element::text() const
{
    if (auto* label = as<QLabel>())
        return label->text();
    if (auto* button = as<QAbstractButton>())
        return button->text();
    return {};
}

void Element::setText(const QString& text)
{
    if (auto* label = as<QLabel>()) {
        if (label->text() != text)
            label->setText(text);
    } else if (auto* button = as<QAbstractButton>()) {
        if (button->text() != text)
            button->setText(text);
    }
}

QStringList Element::classes() const
{
    return classesOf(widget());
}

bool Element::hasClass(const QString& name) const
{
    return ui::hasClass(widget(), name);
}

void Element::addClass(const QString& name)
{
    ui::addClass(widget(), name);
}

void Element::removeClass(const QString& name)
{
    ui::removeClass(widget(), name);
}

bool Element::toggleClass(const QString& name)
{
    if (!exists())
        return false;
    // present is the state after the flip: a missing class gives true, and the class is added.
    const bool present = !hasClass(name);
    toggleClass(name, present);
    return present;
}

void Element::toggleClass(const QString& name, bool present)
{
    if (present)
        addClass(name);
    else
        removeClass(name);
}

QString Element::attribute(const QString& name) const
{
    if (!m_widget)
        return {};
    // "title" maps to the tooltip. Its hasAttribute is true only for a non-empty tooltip, so
    // setting it to "" reads back as absent.
    if (name == QLatin1String("title"))
        return m_widget->toolTip();
    return m_widget->property(attributeProperty(name).constData()).toString();
}

void Element::setAttribute(const QString& name, const QString& value)
{
    if (!m_widget)
        return;
    if (name == QLatin1String("title")) {
        m_widget->setToolTip(value);
        return;
    }
    const QByteArray property = attributeProperty(name);
    // Each setProperty sends the widget a DynamicPropertyChange, so an unchanged value is not set
    // again. The second test still creates the property for an empty value, because an unset
    // property also reads as an empty string.
    if (m_widget->property(property.constData()).toString() != value || !hasAttribute(name))
        m_widget->setProperty(property.constData(), value);
}

bool Element::hasAttribute(const QString& name) const
{
    if (!m_widget)
        return false;
    if (name == QLatin1String("title"))
        return !m_widget->toolTip().isEmpty();
    return m_widget->property(attributeProperty(name).constData()).isValid();
}

QString Element::value() const
{
    if (auto* selector = as<Selector>())
        return selector->value();
    if (auto* range = as<Range>())
        return QString::number(range->rangeValue());
    if (auto* field = as<QLineEdit>())
        return field->text();
    return {};
}

int Element::intValue() const
{
    if (auto* range = as<Range>())
        return range->rangeValue();
    // Any non-range goes through its text; text that is not a whole number gives 0.
    return value().toInt();
}

void Element::setValue(const QString& value)
{
    if (auto* selector = as<Selector>()) {
        selector->setValue(value);
    } else if (auto* range = as<Range>()) {
        bool ok = false;
        // The text is rounded to the nearest whole number, halves away from zero: "2.5" gives 3
        // and "-2.5" gives -3. Text that is not a number leaves the range unchanged.
        const double number = value.toDouble(&ok);
        if (ok)
            range->setRangeValue(int(std::lround(number)));
    } else if (auto* field = as<QLineEdit>()) {
        field->setText(value);
    }
}

void Element::setValue(int value)
{
    if (auto* range = as<Range>())
        range->setRangeValue(value);
    else
        setValue(QString::number(value));
}

void Element::setValueAsUser(const QString& value)
{
    if (auto* selector = as<Selector>()) {
        // Each branch takes the path a user's action takes, unlike setValue: the selector's
        // current index, the range's moveTo, or the field's editingFinished.
        selector->setCurrentIndex(selector->findData(value));
    } else if (auto* range = as<Range>()) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok)
            range->moveTo(int(std::lround(number)));
    } else if (auto* field = as<QLineEdit>()) {
        field->setText(value);
        // editingFinished is what onChange listens to on a field, so emitting it runs those
        // handlers.
        emit field->editingFinished();
    }
}

void Element::clearOptions()
{
    if (auto* selector = as<Selector>())
        selector->clearOptions();
}

void Element::addOption(const QString& value, const QString& text, const QString& tooltip)
{
    if (auto* selector = as<Selector>())
        selector->addOption(value, text, tooltip);
}

void Element::addSeparator()
{
    if (auto* selector = as<Selector>())
        selector->addSeparator();
}

int Element::optionCount() const
{
    auto* selector = as<Selector>();
    return selector ? selector->optionCount() : 0;
}

QString Element::optionValue(int index) const
{
    auto* selector = as<Selector>();
    return selector ? selector->optionValue(index) : QString();
}

QString Element::optionText(int index) const
{
    auto* selector = as<Selector>();
    return selector ? selector->optionText(index) : QString();
}

QString Element::optionTooltip(int index) const
{
    auto* selector = as<Selector>();
    return selector ? selector->optionTooltip(index) : QString();
}

void Element::setOptionEnabled(const QString& value, bool enabled)
{
    if (auto* selector = as<Selector>())
        selector->setOptionEnabled(value, enabled);
}

bool Element::isOptionEnabled(const QString& value) const
{
    auto* selector = as<Selector>();
    return selector && selector->isOptionEnabled(value);
}

void Element::setStyleWidthPercent(double percent)
{
    // An unset property reads as 0.0, so setting 0 on a fresh widget sends no change.
    // ExpressionBar restarts its animation on every change of this property, so equal values are
    // skipped.
    if (m_widget && m_widget->property(kWidthPercentProperty).toDouble() != percent)
        m_widget->setProperty(kWidthPercentProperty, percent);
}

double Element::styleWidthPercent() const
{
    return m_widget ? m_widget->property(kWidthPercentProperty).toDouble() : 0.0;
}

void Element::setStyleOpacity(double opacity)
{
    setWidgetOpacity(widget(), opacity);
}

void Element::setEnabled(bool enabled)
{
    if (m_widget)
        m_widget->setEnabled(enabled);
}

bool Element::isEnabled() const
{
    return m_widget && m_widget->isEnabled();
}

bool Element::isDisplayed() const
{
    if (!m_widget)
        return false;
    // A window checks only its own hidden flag. Any other widget is judged up to its window, so it
    // counts as displayed inside a window that is not shown yet, as long as nothing between them
    // is hidden.
    if (m_widget->isWindow())
        return !m_widget->isHidden();
    return m_widget->isVisibleTo(m_widget->window());
}

Element Element::closest(const QString& className) const
{
    // The search starts with the element itself, so an element carrying the class returns itself.
    for (QWidget* w = widget(); w; w = w->parentWidget())
        if (ui::hasClass(w, className))
            return Element(w);
    return {};
}

QList<Element> Element::formControls() const
{
    QList<Element> controls;
    if (!m_widget)
        return controls;
    // Searches descendants at any depth; the element itself is not checked.
    for (QWidget* w : m_widget->findChildren<QWidget*>())
        if (qobject_cast<Selector*>(w) || qobject_cast<Range*>(w))
            controls.append(Element(w));
    return controls;
}

void Element::clearChildren()
{
    if (!m_widget)
        return;
    // The list is taken once up front, because unparenting changes the children while the loop
    // runs. Only child widgets are taken, so the handler context, a plain QObject, survives and
    // the element keeps its handlers.
    const QList<QWidget*> children = m_widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (QLayout* layout = m_widget->layout())
            layout->removeWidget(child);
        child->hide();
        child->setParent(nullptr);
        // Deletion waits for the event loop, so a handler running inside one of these children
        // returns to a live object.
        child->deleteLater();
    }
    refreshDisplayed(m_widget);
}

void Element::appendChild(QWidget* child)
{
    if (!m_widget || !child)
        return;
    // With a layout, addWidget reparents the child and puts it last. Without one, the child is
    // only reparented and keeps its own geometry.
    if (QLayout* layout = m_widget->layout())
        layout->addWidget(child);
    else
        child->setParent(m_widget);
    refreshDisplayed(child);
    refreshDisplayed(m_widget);
}

QObject* Element::handlerContext() const
{
    // There is one context per widget, made on first use and found again by name.
    QObject* context = m_widget->findChild<QObject*>(kHandlerContextName, Qt::FindDirectChildrenOnly);
    if (!context) {
        context = new QObject(m_widget);
        context->setObjectName(kHandlerContextName);
    }
    return context;
}

void Element::onClick(Handler handler)
{
    if (!m_widget)
        return;
    if (auto* button = as<QAbstractButton>())
        QObject::connect(button, &QAbstractButton::clicked, handlerContext(), [handler] { handler(); });
    else
        new ClickWatcher(m_widget, std::move(handler), handlerContext());
}

void Element::onInput(Handler handler)
{
    if (auto* range = as<Range>())
        QObject::connect(range, &Range::userInput, handlerContext(), [handler] { handler(); });
}

void Element::onChange(Handler handler)
{
    if (auto* selector = as<Selector>())
        QObject::connect(selector, &Selector::userChanged, handlerContext(), [handler] { handler(); });
    else if (auto* field = as<QLineEdit>())
        QObject::connect(field, &QLineEdit::editingFinished, handlerContext(), [handler] { handler(); });
}

bool Element::isChecked() const
{
    auto* button = as<QAbstractButton>();
    return button && button->isChecked();
}

void Element::setChecked(bool checked)
{
    if (auto* button = as<QAbstractButton>())
        button->setChecked(checked);
}

void Element::removeEventHandlers()
{
    if (!m_widget)
        return;
    // Deleting the context ends every connection made with it and deletes every ClickWatcher under
    // it. With no handler ever added, this deletes null and does nothing.
    delete m_widget->findChild<QObject*>(kHandlerContextName, Qt::FindDirectChildrenOnly);
}

void Element::scrollIntoView()
{
    if (!m_widget)
        return;
    // Innermost panel first, so the outer ones then bring the inner one in.
    for (QWidget* w = m_widget->parentWidget(); w; w = w->parentWidget())
        if (auto* panel = qobject_cast<QScrollArea*>(w))
            panel->ensureWidgetVisible(m_widget, 0, 0);
}

void Element::click()
{
    if (auto* button = as<QAbstractButton>()) {
        button->click();
        return;
    }
    if (!m_widget)
        return;
    // The click lands at the centre: on a 100x20 widget that is (50, 10). The events go through
    // sendEvent, so they are handled at once and a ClickWatcher on the widget sees them.
    const QPointF centre = QRectF(m_widget->rect()).center();
    const QPointF global = m_widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_widget, &press);
    // The release reports no buttons held, since the left one has just been let go.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_widget, &release);
}

}  // namespace lido::ui
