#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

namespace lido {

// Tells the screen when the window system reports the window entirely
// covered by other windows, so nothing is drawn for it meanwhile. Only X11
// reports this (and only without a compositor, which keeps every window
// drawn); elsewhere the window is never taken as covered.
class WindowCoverage final : public QAbstractNativeEventFilter {
public:
    // Call once the window has been shown.
    explicit WindowCoverage(QWidget* window);
    ~WindowCoverage() override;
    WindowCoverage(const WindowCoverage&) = delete;
    WindowCoverage& operator=(const WindowCoverage&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> window_;
    unsigned long nativeId_ = 0;
    bool watching_ = false;
};

}  // namespace lido
