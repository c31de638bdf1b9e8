#include "ui/FormControls.h"

#include "ui/Accessibility.h"
#include "ui/ClassList.h"

#include <QEvent>
#include <QListView>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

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
    // A plain list view lets the style sheet reach the option rows
    // (disabled options are drawn dimmed).
    setView(new PopupList(this));
    setFocusPolicy(Qt::StrongFocus);
    makeTabStop(this);
    // A long option (a file's name, a track's) never widens its panel: the
    // selector asks for the room of a few characters, takes its column's
    // width, and shows its choice cut short with an ellipsis (paintEvent).
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(kMinimumCharacters);
    view()->setTextElideMode(Qt::ElideMiddle);
    connect(this, &QComboBox::currentIndexChanged, this, [this] { emit userChanged(); });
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
    if (auto* list = dynamic_cast<PopupList*>(view()))
        list->layOutIfStale();
    QComboBox::showPopup();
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
