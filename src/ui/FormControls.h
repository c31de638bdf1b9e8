#pragma once

#include <QComboBox>
#include <QSlider>

class QAbstractItemView;

namespace lido::ui {

// A drop-down selector whose options carry a value, a text and a tooltip, as
// the options of a web select do. A value that matches no option leaves it
// showing no choice. Drawn at opacity 0.35 while disabled.
class Selector : public QComboBox {
    Q_OBJECT
public:
    explicit Selector(QWidget* parent = nullptr);

    void clearOptions();
    void addOption(const QString& value, const QString& text, const QString& tooltip = {});
    // A line between options; it has no value and cannot be chosen.
    void addSeparator();
    int optionCount() const { return count(); }
    QString optionValue(int index) const;
    QString optionText(int index) const { return itemText(index); }
    QString optionTooltip(int index) const;
    void setOptionEnabled(const QString& value, bool enabled);
    bool isOptionEnabled(const QString& value) const;

    QString value() const;
    // Programmatic: no change signal, as setting a select's value fires no event.
    void setValue(const QString& value);

    void showPopup() override;
    // The list the selector drops down, made on first use: a selector whose
    // list was never opened holds no list, container or scroll bars (most of
    // a screen's selectors at start).
    QAbstractItemView* popupList();
    bool hasPopupList() const { return m_listMade; }

    // As wide as a few characters and an icon's room, whatever the options:
    // the selector takes its column's width (see the constructor).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user chose another option.
    void userChanged();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_listMade = false;
};

// A range slider with a minimum, maximum and step: its value is always
// minimum + a whole number of steps, like a web range input.
class Range : public QSlider {
    Q_OBJECT
public:
    Range(int minimum, int maximum, int step, int initial, QWidget* parent = nullptr);

    int rangeValue() const;
    // Programmatic: snapped to the nearest step, clamped, no input signal.
    void setRangeValue(int value);
    // As the user would move it: userInput follows when the value changes.
    void moveTo(int value);
    int rangeMinimum() const { return m_min; }
    int rangeMaximum() const { return m_max; }
    int rangeStep() const { return m_step; }

signals:
    // The user moved the slider to a new value.
    void userInput();

protected:
    void changeEvent(QEvent* event) override;

private:
    int stepsFor(int value) const;

    int m_min;
    int m_max;
    int m_step;
};

}  // namespace lido::ui
