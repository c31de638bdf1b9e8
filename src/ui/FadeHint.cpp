/*
 * Fades a widget out a set time after each time it is shown. attachFadeHint gives the widget a
 * FadeHintRunner, parented to it and so deleted with it. The runner installs an opacity effect and
 * watches the widget's Show and Hide events. Show restarts a 2 s animation whose value, the
 * elapsed milliseconds, goes through fadeHintOpacity into the effect. Hide stops the animation.
 */
#include "ui/FadeHint.h"


#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

namespace lido::ui {

namespace {

constexpr double kDurationMs = 2000.0;
constexpr double kHoldShare = 0.7;
constexpr double kHeldOpacity = 0.8;

// A keyframe segment of a CSS animation runs on the default `ease` curve.
double ease(double progress)
{
    // Built once, on the first call, and shared by every later call.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve.valueForProgress(progress);
}

class FadeHintRunner : public QObject {
public:
    explicit FadeHintRunner(QWidget* hint) : QObject(hint), m_hint(hint)
    {
        m_effect = new QGraphicsOpacityEffect(hint);
        m_effect->setOpacity(kHeldOpacity);
        hint->setGraphicsEffect(m_effect);
        m_clock = new QVariantAnimation(this);
        m_clock->setStartValue(0.0);
        m_clock->setEndValue(kDurationMs);
        m_clock->setDuration(int(kDurationMs));
        connect(m_clock, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& ms) { m_effect->setOpacity(fadeHintOpacity(ms.toDouble())); });
        hint->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_hint && event->type() == QEvent::Show) {
            // Resets to the held opacity before restarting, so a reshown hint does not keep the
            // faded opacity of its last run.
            m_effect->setOpacity(kHeldOpacity);
            m_clock->stop();
            m_clock->start();
        } else if (watched == m_hint && event->type() == QEvent::Hide) {
            m_clock->stop();
        }
        // Returning false lets the widget still handle its own Show and Hide.
        return false;
    }

private:
    QWidget* m_hint;
    QGraphicsOpacityEffect* m_effect;
    QVariantAnimation* m_clock;
};

}  // namespace

double fadeHintOpacity(double elapsedMs)
{
    const double share = elapsedMs / kDurationMs;
    // The first 1400 ms hold at 0.8.
    if (share <= kHoldShare)
        return kHeldOpacity;
    if (share >= 1.0)
        return 0.0;
    // At 1700 ms the share is 0.85, so the fade segment's progress is (0.85 - 0.7) / 0.3 = 0.5,
    // and the opacity is 0.8 × (1 − ease(0.5)).
    return kHeldOpacity * (1.0 - ease((share - kHoldShare) / (1.0 - kHoldShare)));
}

void attachFadeHint(QWidget* hint)
{
    if (hint)
        new FadeHintRunner(hint);
}

}  // namespace lido::ui
