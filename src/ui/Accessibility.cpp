#include "ui/Accessibility.h"

#include "ui/FormControls.h"
#include "ui/KeyboardWidget.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QStyle>

namespace lido::ui {

namespace {

struct SpokenName {
    const char* id;
    const char* name;
};

// Elements whose shown text is a symbol, a bracketed choice or a word that
// another control shows too.
constexpr SpokenName kNamesById[] = {
    {"tutorial-trigger", "Tutorial"},
    {"start-btn", "Tap to start audio"},
    {"tutorial-skip", "Skip tutorial"},
    {"tutorial-next", "Next tutorial card"},
    {"octave-down", "Octave down"},
    {"octave-up", "Octave up"},
    {"octave-shift", "Octave shift"},
    {"rec-btn", "Record"},
    {"stop-btn", "Stop"},
    {"play-btn", "Play loops"},
    {"clear-btn", "Clear loops"},
    {"export-btn", "Export"},
    {"song-start-btn", "Start song"},
    {"song-stop-btn", "Stop song"},
    {"midi-out", "MIDI out port"},
    {"midi-out-channel", "MIDI out channel"},
    {"midi-out-control", "Lid as MIDI message"},
    {"loop-from", "Loop from bar"},
    {"loop-to", "Loop to bar"},
    {"loop-ramp", "Tempo ramp"},
    {"accompaniment-volume", "Accompaniment volume"},
    {"viz-canvas", "Visualizer"},
    {"highway-canvas", "Note highway"},
};

// Readouts are named by the text they show, which changes as they do; their
// description says what they read out.
constexpr SpokenName kReadouts[] = {
    {"header-status", "Status"},
    {"expression-label", "Expression"},
    {"chord-display", "Chord"},
    {"octave-label", "Keyboard range"},
    {"transport-status", "Looper"},
    {"loop-time", "Loop time"},
    {"song-info", "Song"},
    {"status-instrument", "Instrument"},
    {"status-mode", "Expression mode"},
    {"status-sustain", "Sustain"},
    {"lid-angle-text", "Lid angle"},
};

// Tab stops: a control the keyboard reached shows a mark while it has the
// focus, as a page's :focus-visible does (a click gives no mark), and a
// button reached so is pressed with Return or Enter.
class TabStops : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            markFocus(w, reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
            return false;
        }
        case QEvent::FocusOut:
            markFocus(w, false);
            return false;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            auto* button = qobject_cast<QAbstractButton*>(w);
            if (!button || !button->isEnabled() || key->isAutoRepeat()
                || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
                return false;
            button->animateClick();
            return true;
        }
        default:
            return false;
        }
    }

private:
    static void markFocus(QWidget* w, bool shown)
    {
        if (w->property("focusVisible").toBool() == shown)
            return;
        w->setProperty("focusVisible", shown);
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
};

TabStops* tabStops()
{
    static TabStops* filter = new TabStops;
    return filter;
}

// An on-screen key as assistive technology sees it: a button named after its
// note, described by its tooltip, whose press plays the note as a click does.
class KeyAccessible : public QAccessibleWidget {
public:
    explicit KeyAccessible(QWidget* key) : QAccessibleWidget(key, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return widget()->property("attr:data-note").toString();
        if (t == QAccessible::Description)
            return widget()->toolTip();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& action) override
    {
        if (action != pressAction())
            return;
        if (auto* row = qobject_cast<KeyboardWidget*>(widget()->parentWidget()))
            row->pressKey(static_cast<QFrame*>(widget()));
    }
};

// A selector is named by its label, as a form field is; Qt's own combo box
// on Linux takes its shown choice for its name, which two selectors showing
// "Off" would share. The choice is its value, and its list its one child.
class SelectorAccessible : public QAccessibleWidget {
public:
    explicit SelectorAccessible(Selector* selector) : QAccessibleWidget(selector, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return selector()->currentText();
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return selector()->currentText();
        return QAccessibleWidget::text(t);
    }

    // The list is made when first asked for, here as on first opening.
    int childCount() const override { return selector()->popupList() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(selector()->popupList()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == selector()->popupList() ? 0 : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = selector()->hasPopupList() && selector()->popupList()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            selector()->showPopup();
    }

private:
    Selector* selector() const { return static_cast<Selector*>(widget()); }
};

QAccessibleInterface* screenInterface(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("lido::ui::Selector"))
        return new SelectorAccessible(static_cast<Selector*>(object));
    if (className == QLatin1String("QFrame") && object->property("attr:data-note").isValid())
        return new KeyAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

QString spokenName(const QString& label)
{
    QString words = label;
    words.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    words = words.simplified();
    while (words.endsWith(QLatin1Char(':')))
        words.chop(1);
    words = words.trimmed().toLower();
    if (!words.isEmpty())
        words[0] = words[0].toUpper();
    return words;
}

void setSpokenName(QWidget* w, const QString& name, const QString& description)
{
    w->setAccessibleName(name);
    if (!description.isEmpty())
        w->setAccessibleDescription(description);
}

void nameScreenElements(QWidget* root)
{
    for (const SpokenName& entry : kNamesById)
        if (auto* w = root->findChild<QWidget*>(QString::fromLatin1(entry.id)))
            w->setAccessibleName(QString::fromLatin1(entry.name));
    for (const SpokenName& entry : kReadouts)
        if (auto* w = root->findChild<QWidget*>(QString::fromLatin1(entry.id)))
            w->setAccessibleDescription(QString::fromLatin1(entry.name));
}

void makeTabStop(QWidget* control)
{
    control->installEventFilter(tabStops());
}

void installScreenAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(screenInterface);
}

}  // namespace lido::ui
