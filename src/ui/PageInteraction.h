#pragma once

#include <QObject>

class QWidget;

namespace lido::ui {

// What a web page does for free with the mouse, for the widgets inside one
// root widget:
// - a press on anything that is not a control (a panel, the visualizer, a
//   label, a button that takes no focus) takes the focus away, so a slider
//   touched once does not keep it for good;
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
