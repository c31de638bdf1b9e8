#pragma once

#include <QWidget>

namespace lido {

// The application's only top-level window: object name "main", title
// "Lidophone", 1400 × 900 logical pixels inside the frame (less on a screen
// too small for that, frame included), the compiled-in window icon. Its
// whole content is one widget, the screen.
class HostWindow : public QWidget {
public:
    static constexpr int kWidth = 1400;
    static constexpr int kHeight = 900;

    explicit HostWindow(QWidget* parent = nullptr);

    // Places content as the window's whole area; the window owns it and
    // deletes any content placed before.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Keeps the window, frame included, within the room its screen leaves
    // free of panels: called before it is first shown, and once the window
    // manager has framed it.
    void fitToScreen();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    bool shownBefore_ = false;
    bool fitAfterFraming_ = true;
    QWidget* content_ = nullptr;
};

}  // namespace lido
