#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace lido {

// The fallback expression source: the pointer's height in the window, 1 at
// the top edge and 0 at the bottom, written on every move while `allowed`
// says so (no bridge connected, no motion reading ever seen).
class MouseExpression : public QObject {
public:
    MouseExpression(QWidget* window, std::function<bool()> allowed, std::function<void(double)> write);
    ~MouseExpression() override;
    double lastExpression() const { return last_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::function<bool()> allowed_;
    std::function<void(double)> write_;
    double last_ = 0;
};

}  // namespace lido
