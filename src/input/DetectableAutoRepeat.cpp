#include "input/DetectableAutoRepeat.h"

#include <QGuiApplication>

#if defined(LIDO_HAVE_XKBLIB) && QT_CONFIG(xcb)
#include <X11/XKBlib.h>
#endif

namespace lido {

bool requestDetectableAutoRepeat() {
#if defined(LIDO_HAVE_XKBLIB) && QT_CONFIG(xcb)
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return false;
    // The display shares Qt's connection, so the flag holds for the events
    // Qt reads.
    Bool supported = False;
    const Bool granted = XkbSetDetectableAutoRepeat(display, True, &supported);
    XFlush(display);
    return granted && supported;
#else
    return false;
#endif
}

}  // namespace lido
