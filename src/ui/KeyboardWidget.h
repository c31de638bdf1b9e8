#pragma once

#include "ui/Breakpoint.h"
#include "ui/Element.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <vector>

class QLabel;

namespace lido::ui {

// One on-screen key to build.
struct KeySpec {
    QString note;   // its data-note, e.g. "C#4"
    QString label;  // the computer key shown on it, e.g. "2"
    bool black = false;
    QString title;  // its tooltip
};

// The key row `keyboard`: one row of key elements, white keys side by side
// with 1-pixel gaps and each black key over the gap between its neighbours,
// overlapping each by half its width, centred in the row.
//
// Pointer hooks, per key: `down` (button pressed on it), `up` (button
// released on it), `leave` (the pointer left it, with or without a button
// held) and `enter` (the pointer came onto it; `buttonHeld` tells a drag from
// a hover). A black key is hit before the white keys beneath it.
class KeyboardWidget : public QFrame {
    Q_OBJECT
public:
    struct PointerHandlers {
        std::function<void(Element key)> down;
        std::function<void(Element key)> up;
        std::function<void(Element key)> leave;
        std::function<void(Element key, bool buttonHeld)> enter;
    };

    explicit KeyboardWidget(QWidget* parent = nullptr);

    // Replaces every key. Keys are elements with classes `key` and
    // `white`/`black`, attribute `data-note`, the title as tooltip, and two
    // label lines (classes `note-label`, `key-label`). A key with class
    // `active` is drawn pressed.
    void setKeys(const std::vector<KeySpec>& keys);
    QList<Element> keys() const;
    Element keyForNote(const QString& note) const;

    void setPointerHandlers(PointerHandlers handlers) { m_handlers = std::move(handlers); }
    // A press and release on the key, as a quick click gives them (the
    // press action of assistive technology).
    void pressKey(QFrame* key);

    void setMetrics(const KeyMetrics& metrics, int horizontalPadding);
    const KeyMetrics& metrics() const { return m_metrics; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFrame* keyAt(const QPoint& position) const;
    void hoverTo(QFrame* key, bool buttonHeld);
    void layoutKeys();
    void placeLabels(QFrame* key, int roomBelowBlackKeys) const;
    int rowWidth() const;

    std::vector<QFrame*> m_keys;
    QPointer<QFrame> m_hover;
    PointerHandlers m_handlers;
    KeyMetrics m_metrics;
    int m_padding;
};

}  // namespace lido::ui
