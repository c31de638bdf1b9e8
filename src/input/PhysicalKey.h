#pragma once

#include <QtGlobal>

#include <string>

class QKeyEvent;

namespace lido {

// A key event as the window system reported it, kept as plain data so a
// release can be acted on after its event is gone.
struct PhysicalKey {
    int key = 0;             // Qt::Key
    std::string value;       // the character it types, lower-cased; empty for arrows, Space's " " kept
    quint32 scanCode = 0;    // the physical key; 0 when the platform gives none
    quint64 timestamp = 0;   // the window system's milliseconds; 0 when unknown
    bool autoRepeat = false;  // as the platform marked it
};

PhysicalKey readPhysicalKey(const QKeyEvent& event);

}  // namespace lido
