/*
 * A fixed-height bar whose fill child grows with a percentage, with a centred label laid over the
 * whole bar. The percentage arrives as the fill's "styleWidthPercent" property, which
 * Element::setStyleWidthPercent sets, and an event filter on the fill catches each change. follow
 * then eases the shown percentage toward the new value over 100 ms, and each animation step calls
 * placeChildren to size the fill. Crossing 50% flips the label's "fillOverHalf" property and
 * re-polishes the label, so style-sheet rules keyed on that property apply.
 */
#include "ui/ExpressionBar.h"

#include "ui/ClassList.h"

#include <QDynamicPropertyChangeEvent>
#include <QEasingCurve>
#include <QLabel>
#include <QStyle>
#include <QVariantAnimation>

namespace lido::ui {

namespace {

constexpr int kBarHeight = 18;
constexpr int kFillTransitionMs = 100;

// CSS's default transition timing, cubic-bezier(0.25, 0.1, 0.25, 1).
QEasingCurve cssEase()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}

}  // namespace

ExpressionBar::ExpressionBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("expression-bar"));
    setFixedHeight(kBarHeight);

    m_fill = new QWidget(this);
    m_fill->setObjectName(QStringLiteral("expression-fill"));
    m_fill->setAttribute(Qt::WA_StyledBackground);
    m_fill->setProperty("styleWidthPercent", 0.0);
    m_fill->installEventFilter(this);

    m_label = new QLabel(QStringLiteral("EXPRESSION: 0%"), this);
    m_label->setObjectName(QStringLiteral("expression-label"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    // Clicks pass through the label to the bar beneath it.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setProperty("fillOverHalf", false);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kFillTransitionMs);
    m_animation->setEasingCurve(cssEase());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shownPercent = value.toDouble();
        placeChildren();
    });
}

bool ExpressionBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_fill && event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "styleWidthPercent")
        follow(m_fill->property("styleWidthPercent").toDouble());
    return QFrame::eventFilter(watched, event);
}

void ExpressionBar::follow(double percent)
{
    // Exactly 50 counts as over half.
    const bool overHalf = percent >= 50.0;
    if (overHalf != m_overHalf) {
        m_overHalf = overHalf;
        m_label->setProperty("fillOverHalf", overHalf);
        // A style sheet does not re-check property selectors on its own, so the label is
        // unpolished and polished again to pick up the new rules.
        m_label->style()->unpolish(m_label);
        m_label->style()->polish(m_label);
        m_label->update();
    }
    // A new target starts from where the bar stands now. For example, a bar at 30 on its way to 60
    // that gets 20 runs from 30 to 20.
    m_animation->stop();
    // A hidden bar jumps straight to the value, with nothing animated.
    if (!isVisible()) {
        m_shownPercent = percent;
        placeChildren();
        return;
    }
    m_animation->setStartValue(m_shownPercent);
    m_animation->setEndValue(percent);
    m_animation->start();
}

void ExpressionBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placeChildren();
}

void ExpressionBar::placeChildren()
{
    const QRect area = contentsRect();
    // Out-of-range percentages are clamped, and the width is rounded to the nearest pixel. On a
    // 200 px area, 33.3% gives 66.6, which rounds to 67 px, and 120% fills all 200.
    const double share = qBound(0.0, m_shownPercent, 100.0) / 100.0;
    m_fill->setGeometry(area.x(), area.y(), int(area.width() * share + 0.5), area.height());
    m_label->setGeometry(area);
}

}  // namespace lido::ui
