#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace lido::ui {

// A handle on one element of the screen: a widget whose objectName is the
// element's id. Null-safe: on a missing element every call does nothing and
// every query returns an empty value, so lookups need no guards.
class Element {
public:
    using Handler = std::function<void()>;

    Element() = default;
    explicit Element(QWidget* widget) : m_widget(widget) {}

    bool exists() const { return !m_widget.isNull(); }
    QWidget* widget() const { return m_widget.data(); }
    template <class T>
    T* as() const { return qobject_cast<T*>(m_widget.data()); }
    QString id() const;
    bool operator==(const Element& other) const { return m_widget == other.m_widget; }

    // Text of a label or button (plain text).
    QString text() const;
    void setText(const QString& text);

    QStringList classes() const;
    bool hasClass(const QString& name) const;
    void addClass(const QString& name);
    void removeClass(const QString& name);
    // Flips the class; returns whether it is now present.
    bool toggleClass(const QString& name);
    void toggleClass(const QString& name, bool present);

    // Attributes: "title" is the tooltip; others ("data-note", "transform",
    // ...) are kept on the widget, which may react to them.
    QString attribute(const QString& name) const;
    void setAttribute(const QString& name, const QString& value);
    bool hasAttribute(const QString& name) const;

    // Value of a selector (the chosen option's value, empty for no choice),
    // of a range (a whole number as text) or of a text field.
    QString value() const;
    int intValue() const;
    void setValue(const QString& value);
    void setValue(int value);
    // Sets the value as a user would: input/change handlers run.
    void setValueAsUser(const QString& value);

    // Options of a selector.
    void clearOptions();
    void addOption(const QString& value, const QString& text, const QString& tooltip = {});
    void addSeparator();
    int optionCount() const;
    QString optionValue(int index) const;
    QString optionText(int index) const;
    QString optionTooltip(int index) const;
    void setOptionEnabled(const QString& value, bool enabled);
    bool isOptionEnabled(const QString& value) const;

    // Width as a percentage of the parent (the expression fill); not rounded.
    void setStyleWidthPercent(double percent);
    double styleWidthPercent() const;
    void setStyleOpacity(double opacity);

    // A checkable button's state (set without a click).
    bool isChecked() const;
    void setChecked(bool checked);

    void setEnabled(bool enabled);
    bool isEnabled() const;
    // Shown on screen: neither it nor an ancestor is hidden.
    bool isDisplayed() const;
    // Scrolls every scrolling panel it lies in so that it shows, as far as
    // the panels' size allows (its top first when it is the taller).
    void scrollIntoView();

    // The nearest ancestor-or-self carrying a class.
    Element closest(const QString& className) const;
    // Selectors and ranges inside this element, in document order.
    QList<Element> formControls() const;
    // Removes every child element at once; they are deleted later, so a
    // handler may clear the container it sits in.
    void clearChildren();
    // Appends a child at the end of the element's row or column.
    void appendChild(QWidget* child);

    // Event hooks; each adds a handler (the element keeps every handler added).
    // A click on an element that is no button is the left button pressed
    // and let go over it.
    void onClick(Handler handler);
    void onInput(Handler handler);   // a range moved by the user
    void onChange(Handler handler);  // a selector changed by the user; a text field's editing finished
    void removeEventHandlers();
    // Presses a button, or clicks any other element, as a user would.
    void click();

private:
    QObject* handlerContext() const;

    QPointer<QWidget> m_widget;
};

}  // namespace lido::ui
