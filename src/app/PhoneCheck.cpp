#include "app/PhoneCheck.h"

#include <QInputDevice>
#include <QWidget>

namespace lido {

bool isPhoneOrTablet(const QWidget* window) {
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    (void)window;
    return true;
#else
    bool touch = false;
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
            return false;  // a pointer other than a finger
        default:
            break;
        }
    }
    return touch && window && window->width() < 1024;
#endif
}

}  // namespace lido
