#pragma once

#include <QWidget>

#include <optional>

namespace lido::ui {

// The laptop drawing of the status bar, `lid-icon`: a 32 x 22 view box with
// the base (x 4, y 17, 24 x 3, filled at opacity 0.6) and, as its child
// element `lid-rect`, the lid (x 4, y 2, 24 x 15, stroked 1.5 wide), both in
// the widget's text colour. The lid follows its `transform` attribute,
// "rotate(A, cx, cy)".
class LidIcon : public QWidget {
    Q_OBJECT
public:
    explicit LidIcon(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class LidRect : public QWidget {
    Q_OBJECT
public:
    explicit LidRect(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

struct Rotation {
    double degrees;
    double cx;
    double cy;
};

// Parses an SVG "rotate(A)" or "rotate(A, cx, cy)" transform; nothing for
// any other text.
std::optional<Rotation> parseRotation(const QString& transform);

}  // namespace lido::ui
