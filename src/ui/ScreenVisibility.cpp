#include "ui/ScreenVisibility.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace lido::ui {

namespace {

constexpr char kCoveredProperty[] = "windowCovered";

// Follows what the window system last said of a native window: exposed
// (some of it can be seen) or not (unmapped, minimised). Until it says
// anything the window counts as seen.
class ExposureWatch final : public QObject {
public:
    explicit ExposureWatch(QWindow* window) : QObject(window) { window->installEventFilter(this); }

    static const ExposureWatch& of(QWindow* window)
    {
        for (QObject* child : window->children())
            if (auto* watch = dynamic_cast<ExposureWatch*>(child))
                return *watch;
        return *new ExposureWatch(window);
    }

    bool unexposed() const { return m_unexposed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose)
            m_unexposed = !static_cast<QWindow*>(watched)->isExposed();
        return false;
    }

private:
    bool m_unexposed = false;
};

}  // namespace

bool outOfSight(const QWidget* widget)
{
    if (!widget)
        return false;
    const QWidget* window = widget->window();
    if (!window->isVisible())
        return false;
    if (window->isMinimized() || window->property(kCoveredProperty).toBool())
        return true;
    QWindow* handle = window->windowHandle();
    return handle && ExposureWatch::of(handle).unexposed();
}

void setWindowCovered(QWidget* window, bool covered)
{
    if (window)
        window->setProperty(kCoveredProperty, covered);
}

}  // namespace lido::ui
