#include "ui/FormControls.h"

#include "ui/Accessibility.h"
#include "ui/ClassList.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QListView>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace lido::ui {

namespace {

constexpr double kDisabledOpacity = 0.35;
constexpr int kMinimumCharacters = 8;

// The list a selector drops down. It measures its rows (each a text laid out
// through the style sheet) only when it is about to show: a hidden list
// would otherwise measure them at every style change and every option
// added, which at start-up is most of the cost of styling the screen.
class PopupList final : public QListView {
public:
    explicit PopupList(QWidget* parent) : QListView(parent) {}

    void doItemsLayout() override
    {
        if (!isVisible()) {
            m_stale = true;
            return;
        }
        m_stale = false;
        QListView::doItemsLayout();
    }

    // Before the selector sizes and places the list from its rows.
    void layOutIfStale()
    {
        if (!m_stale)
            return;
        m_stale = false;
        QListView::doItemsLayout();
    }

private:
    bool m_stale = true;
};

}  // namespace

Selector::Selector(QWidget* parent) : QComboBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    makeTabStop(this);
    // A long option (a file's name, a track's) never widens its panel: the
    // selector asks for the room of a few characters (sizeHint), takes its
    // column's width, and shows its choice cut short with an ellipsis
    // (paintEvent). Qt's own size policy for that would build the list at
    // once, so the selector sizes itself.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { emit userChanged(); });
}

QAbstractItemView* Selector::popupList()
{
    if (!m_listMade) {
        m_listMade = true;
        // A plain list view lets the style sheet reach the option rows
        // (disabled options are drawn dimmed).
        setView(new PopupList(this));
        view()->setTextElideMode(Qt::ElideMiddle);
        // The list's window takes the selector's font, as it would have from
        // every font change since the selector was made.
        view()->window()->setFont(font());
    }
    return view();
}

QSize Selector::sizeHint() const
{
    // Qt's measure for a combo box sized to a minimum number of characters
    // with room for an icon.
    const QFontMetrics metrics = fontMetrics();
    const QSize icon = iconSize();
    QSize contents(kMinimumCharacters * metrics.horizontalAdvance(QLatin1Char('X')) + icon.width() + 4,
                   std::max(int(std::ceil(QFontMetricsF(metrics).height())), 14) + 2);
    contents.setHeight(std::max(contents.height(), icon.height() + 2));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
}

QSize Selector::minimumSizeHint() const
{
    return sizeHint();
}

void Selector::clearOptions()
{
    const QSignalBlocker block(this);
    clear();
}

void Selector::addOption(const QString& value, const QString& text, const QString& tooltip)
{
    const QSignalBlocker block(this);
    const bool wasEmpty = count() == 0;
    addItem(text, value);
    if (!tooltip.isEmpty())
        setItemData(count() - 1, tooltip, Qt::ToolTipRole);
    // The first option of a select is its choice until something else is set.
    if (wasEmpty)
        setCurrentIndex(0);
}

void Selector::addSeparator()
{
    const QSignalBlocker block(this);
    insertSeparator(count());
}

void Selector::showPopup()
{
    if (auto* list = dynamic_cast<PopupList*>(popupList()))
        list->layOutIfStale();
    QComboBox::showPopup();
}

void Selector::keyPressEvent(QKeyEvent* event)
{
    // Typing an option's first letters searches the list.
    popupList();
    QComboBox::keyPressEvent(event);
}

void Selector::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

QString Selector::optionValue(int index) const
{
    return itemData(index).toString();
}

QString Selector::optionTooltip(int index) const
{
    return itemData(index, Qt::ToolTipRole).toString();
}

void Selector::setOptionEnabled(const QString& value, bool enabled)
{
    auto* items = qobject_cast<QStandardItemModel*>(model());
    const int index = findData(value);
    if (!items || index < 0)
        return;
    QStandardItem* item = items->item(index);
    item->setFlags(enabled ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
}

bool Selector::isOptionEnabled(const QString& value) const
{
    auto* items = qobject_cast<QStandardItemModel*>(model());
    const int index = findData(value);
    return items && index >= 0 && (items->item(index)->flags() & Qt::ItemIsEnabled);
}

QString Selector::value() const
{
    return currentIndex() < 0 ? QString() : currentData().toString();
}

void Selector::setValue(const QString& value)
{
    const QSignalBlocker block(this);
    setCurrentIndex(findData(value));
}

void Selector::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        setWidgetOpacity(this, isEnabled() ? 1.0 : kDisabledOpacity);
    // Qt's combo box hands a new style or font on to its list, building the
    // list to do it. A selector whose list is not made yet has nothing to
    // hand on (the list takes both when it is made), and its size hint is
    // measured at each call.
    const QEvent::Type type = event->type();
    if (!m_listMade && (type == QEvent::StyleChange || type == QEvent::FontChange)) {
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

Range::Range(int minimum, int maximum, int step, int initial, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_min(minimum), m_max(maximum), m_step(step > 0 ? step : 1)
{
    // The slider itself counts steps; the value is derived from the count.
    setRange(0, (m_max - m_min) / m_step);
    setSingleStep(1);
    setPageStep(1);
    setFocusPolicy(Qt::StrongFocus);
    makeTabStop(this);
    setRangeValue(initial);
    connect(this, &QSlider::valueChanged, this, [this] { emit userInput(); });
}

int Range::rangeValue() const
{
    return m_min + value() * m_step;
}

int Range::stepsFor(int v) const
{
    // QSlider clamps the count to its range.
    return int(std::floor((double(v) - m_min) / m_step + 0.5));
}

void Range::setRangeValue(int v)
{
    const QSignalBlocker block(this);
    setValue(stepsFor(v));
}

void Range::moveTo(int v)
{
    setValue(stepsFor(v));
}

void Range::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        setWidgetOpacity(this, isEnabled() ? 1.0 : kDisabledOpacity);
    QSlider::changeEvent(event);
}

}  // namespace lido::ui
