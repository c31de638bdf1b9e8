#include "input/MouseExpression.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace lido {

MouseExpression::MouseExpression(QWidget* window, std::function<bool()> allowed, std::function<void(double)> write)
    : window_(window), allowed_(std::move(allowed)), write_(std::move(write)) {
    // Moves over any widget of the window count, as a document listener sees them.
    if (qApp) qApp->installEventFilter(this);
}

MouseExpression::~MouseExpression() {
    if (qApp) qApp->removeEventFilter(this);
}

bool MouseExpression::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseMove || !window_ || watched != static_cast<QObject*>(window_->windowHandle())) return false;
    if (!allowed_ || !allowed_()) return false;
    const auto* move = static_cast<QMouseEvent*>(event);
    const double height = window_->height();
    if (height <= 0) return false;
    const double y = move->position().y();  // delivered to the window: window coordinates
    last_ = 1.0 - y / height;
    if (write_) write_(last_);
    return false;
}

}  // namespace lido
