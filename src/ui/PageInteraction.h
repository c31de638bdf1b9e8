#pragma once

#include <QObject>

class QWidget;

namespace lido::ui {

// What a web page does for free with the mouse, for the widgets inside one
// root widget (the screen's document body):
// - the root holds the focus when no control does, as a page's body does:
//   it has it when the window opens, and a press on anything that is not a
//   control (a panel, the visualizer, a label, a button that takes no
//   focus) gives it back, so a slider touched once does not keep it;
// - the wheel over a selector or slider changes it only while it has focus;
//   otherwise the wheel scrolls the panel under the pointer.
// Installed application-wide; removed when it is destroyed with its root.
class PageInteraction : public QObject {
    Q_OBJECT
public:
    explicit PageInteraction(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isInside(const QWidget* w) const;

    QWidget* m_root;
};

}  // namespace lido::ui
