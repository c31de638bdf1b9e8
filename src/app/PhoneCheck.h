#pragma once

class QWidget;

namespace lido {

// True on Android and iOS builds, or when the only pointing devices are
// touch screens and the window is narrower than 1024 px.
bool isPhoneOrTablet(const QWidget* window);

// The rule itself: only touch screens to point with, and a narrow window.
bool isTouchOnlyNarrowWindow(bool hasTouchScreen, bool hasOtherPointer, int windowWidth);

}  // namespace lido
