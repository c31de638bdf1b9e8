/*
 * Asks the X server to report the window's visibility changes and passes each report for it to the
 * screen as covered or not. The constructor adds the request and installs itself as the
 * application's native event filter, which the destructor then removes; without an X11 connection
 * or readable window attributes it does neither.
 */
#include "host/WindowCoverage.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

#include "ui/ScreenVisibility.h"

namespace lido {

WindowCoverage::WindowCoverage(QWidget* window) : window_(window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    nativeId_ = window->winId();
    // Adds visibility reports to the events Qt asked for on its window.
    auto* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, nativeId_), nullptr);
    if (!attributes) return;
    // Merging with the current mask keeps the events Qt already selected; writing the visibility
    // bit alone would stop them.
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(connection, nativeId_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
    watching_ = true;
}

WindowCoverage::~WindowCoverage() {
    if (watching_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowCoverage::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !window_) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The mask drops the high bit set on events another client sent, so those count too.
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
    const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
    if (visibility->window != nativeId_) return false;
    // A partly obscured window counts as uncovered.
    ui::setWindowCovered(window_, visibility->state == XCB_VISIBILITY_FULLY_OBSCURED);
    return false;
}

}  // namespace lido
