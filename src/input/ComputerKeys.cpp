// The computer keyboard: note keys, Space as sustain, arrows as octave shift.
#include "input/InputController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "input/KeyMap.h"
#include "input/KeyValue.h"

namespace lido {
namespace {

// A key event passes the application filter once for every widget it
// travels through (the focus widget, then its parents) and once for the
// window system's window. It is handled at its first widget: the window's
// focus widget or, with nothing focused, the window itself.
bool isFirstWidgetDelivery(QObject* watched) {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* focus = widget->window()->focusWidget();
    return focus ? widget == focus : widget->isWindow();
}

}  // namespace

void InputController::setupKeyboard() {
    if (qApp) qApp->installEventFilter(this);
}

bool InputController::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && isFirstWidgetDelivery(watched)) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (type == QEvent::KeyPress ? keyDown(key) : keyUp(key)) return true;
    }
    return QObject::eventFilter(watched, event);
}

bool InputController::keyDown(const QKeyEvent& event) {
    // Repeats are ignored entirely, and left to the focused control.
    if (event.isAutoRepeat()) return false;

    const std::string key = lowerCaseKeyValue(event);
    const KeyMapEntry* entry = findKeyMapEntry(key);
    if (entry && !activeKeys.contains(key)) {
        const std::string note = keyMapNote(*entry, octaveShift);
        activeKeys.insert(key);
        activeKeyNotes[key] = note;
        if (event.nativeScanCode()) physicalKeys_[event.nativeScanCode()] = key;
        onNoteOn(note, kKeyVelocity);
        highlightKey(note, true);
    }
    switch (event.key()) {
    case Qt::Key_Left:
        setOctaveShift(octaveShift - 1);
        return true;
    case Qt::Key_Right:
        setOctaveShift(octaveShift + 1);
        return true;
    case Qt::Key_Space:
        sustainActive = true;
        return true;
    default:
        return false;
    }
}

bool InputController::keyUp(const QKeyEvent& event) {
    const bool space = event.key() == Qt::Key_Space;
    // Some window systems send a release before every repeated press.
    if (event.isAutoRepeat()) return space;

    std::string key = lowerCaseKeyValue(event);
    if (const auto physical = physicalKeys_.find(event.nativeScanCode()); physical != physicalKeys_.end()) {
        key = physical->second;
        physicalKeys_.erase(physical);
    }
    if (const auto started = activeKeyNotes.find(key); started != activeKeyNotes.end()) {
        const std::string note = started->second;
        activeKeys.erase(key);
        activeKeyNotes.erase(started);
        releaseNote(note);
    }
    if (space) {
        sustainActive = false;
        releaseSustainedNotes();
    }
    return space;
}

}  // namespace lido
