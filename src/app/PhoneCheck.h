#pragma once

class QWidget;

namespace lido {

// True on Android and iOS builds, or when the only pointing devices are
// touch screens and the window is narrower than 1024 px.
bool isPhoneOrTablet(const QWidget* window);

}  // namespace lido
