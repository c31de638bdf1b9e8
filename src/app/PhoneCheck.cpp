/*
 * Decides whether the app runs on a phone or tablet: always on Android and iOS builds, and
 * elsewhere when Qt lists a touch screen but no mouse, touch pad, stylus, airbrush or puck, and
 * the window is under 1024 px wide.
 */
#include "app/PhoneCheck.h"

#include <QInputDevice>
#include <QWidget>

namespace lido {

bool isTouchOnlyNarrowWindow(bool hasTouchScreen, bool hasOtherPointer, int windowWidth) {
    return hasTouchScreen && !hasOtherPointer && windowWidth < 1024;
}

bool isPhoneOrTablet(const QWidget* window) {
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    (void)window;
    return true;
#else
    bool touch = false, otherPointer = false;
    for (const QInputDevice* device : QInputDevice::devices()) {
        switch (device->type()) {
        case QInputDevice::DeviceType::TouchScreen:
            touch = true;
            break;
        case QInputDevice::DeviceType::Mouse:
        case QInputDevice::DeviceType::TouchPad:
        case QInputDevice::DeviceType::Stylus:
        case QInputDevice::DeviceType::Airbrush:
        case QInputDevice::DeviceType::Puck:
            otherPointer = true;
            break;
        default:
            break;
        }
    }
    // A null window counts as not a phone or tablet, even when the only pointing device is a touch
    // screen.
    return window && isTouchOnlyNarrowWindow(touch, otherPointer, window->width());
#endif
}

}  // namespace lido
