#pragma once

#include <QFrame>

class QLabel;
class QVariantAnimation;

namespace lido::ui {

// The expression meter: the fill `expression-fill`, whose width follows its
// style width percentage over 0.1 s, and the centred label `expression-label`,
// drawn in the cream colour while the fill covers at least half the bar.
class ExpressionBar : public QFrame {
    Q_OBJECT
public:
    explicit ExpressionBar(QWidget* parent = nullptr);

    QWidget* fill() const { return m_fill; }
    QLabel* label() const { return m_label; }
    // The width the fill is drawn at now, in percent (moves towards the set one).
    double shownPercent() const { return m_shownPercent; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow(double percent);
    void placeChildren();

    QWidget* m_fill;
    QLabel* m_label;
    QVariantAnimation* m_animation;
    double m_shownPercent = 0.0;
    bool m_overHalf = false;
};

}  // namespace lido::ui
