// The computer keyboard: note keys, Space as sustain, arrows as octave shift.
#include "input/InputController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

#include "input/DetectableAutoRepeat.h"
#include "input/KeyMap.h"
#include "input/KeyRepeatFilter.h"
#include "ui/KeyboardFocus.h"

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

bool isNoteKey(const PhysicalKey& key) { return findKeyMapEntry(key.value) != nullptr; }

}  // namespace

void InputController::setupKeyboard() {
    if (!qApp) return;
    qApp->installEventFilter(this);
    // Where X11 will not send a held key's repeats as presses only, its
    // releases are paired with the presses that follow them instead.
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    repeats_->setPairReleases(x11 && !requestDetectableAutoRepeat());
}

bool InputController::holdsKey(const PhysicalKey& key) const {
    if (key.scanCode && physicalKeys_.contains(key.scanCode)) return true;
    if (activeKeyNotes.contains(key.value)) return true;
    return key.key == Qt::Key_Space && spaceHeld_;
}

bool InputController::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && isFirstWidgetDelivery(watched)) {
        const auto& keyEvent = *static_cast<QKeyEvent*>(event);
        // Keys typed elsewhere (a dialog, a text field, another window) are
        // that place's, except those of a key the instrument is holding: its
        // release (and any repeat) still ends what its press began.
        QWidget* screen = doc_.root().widget();
        const bool ours = ui::typedIntoMainWindow(static_cast<QWidget*>(watched), screen ? screen->window() : nullptr);
        if ((ours || holdsKey(readPhysicalKey(keyEvent))) && handleKeyEvent(watched, keyEvent)) return true;
    } else if (type == QEvent::ApplicationStateChange && watched == qApp &&
               static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive) {
        // Keys let go in another window send no release here.
        repeats_->forgetHeldKeys();
    }
    return QObject::eventFilter(watched, event);
}

bool InputController::handleKeyEvent(QObject* receiver, const QKeyEvent& event) {
    const PhysicalKey key = readPhysicalKey(event);
    // The press is timed by the event's own stamp, not by when it is handled.
    eventTimeMs_ = keyClock_.toMonotonic(event.timestamp(), scheduler_.monotonicMs());
    noteSource_ = NoteSource::ComputerKeys;
    struct Forget {
        std::optional<double>& time;
        std::optional<NoteSource>& source;
        ~Forget() {
            time.reset();
            source.reset();
        }
    } forget{eventTimeMs_, noteSource_};
    if (event.type() == QEvent::KeyPress) {
        const bool repeat = repeats_->press(key);
        if (keyDown(key, repeat)) return true;
        if (repeat && !event.isAutoRepeat()) {
            // A repeat the platform did not mark (X11's detectable
            // auto-repeat) goes on marked, so the focused control and the
            // application's shortcuts see it for what it is.
            QKeyEvent marked(event.type(), event.key(), event.modifiers(), event.nativeScanCode(),
                             event.nativeVirtualKey(), event.nativeModifiers(), event.text(), true, event.count());
            marked.setTimestamp(event.timestamp());
            QCoreApplication::sendEvent(receiver, &marked);
            return true;
        }
        return false;
    }
    // The focused control never sees the release of a key whose press it
    // did not see.
    const bool kept = isNoteKey(key) || physicalKeys_.contains(key.scanCode) || key.key == Qt::Key_Space;
    repeats_->release(key);
    return kept;
}

bool InputController::keyDown(const PhysicalKey& key, bool repeat) {
    const bool noteKey = isNoteKey(key);
    const bool space = key.key == Qt::Key_Space;
    // Repeats do nothing. A held arrow's repeats go on to the focused
    // control; a held note key or Space would open or search a selector.
    if (repeat) return noteKey || space;

    if (noteKey && !activeKeys.contains(key.value)) {
        const std::string note = keyMapNote(*findKeyMapEntry(key.value), octaveShift);
        activeKeys.insert(key.value);
        activeKeyNotes[key.value] = note;
        if (key.scanCode) physicalKeys_[key.scanCode] = key.value;
        onNoteOn(note, kKeyVelocity);
        highlightKey(note, true);
    }
    switch (key.key) {
    case Qt::Key_Left:
        setOctaveShift(octaveShift - 1);
        return true;
    case Qt::Key_Right:
        setOctaveShift(octaveShift + 1);
        return true;
    case Qt::Key_Space:
        spaceHeld_ = true;
        setSustain(true);
        return true;
    default:
        return noteKey;
    }
}

void InputController::keyUp(const PhysicalKey& key) {
    std::string value = key.value;
    if (const auto physical = physicalKeys_.find(key.scanCode); physical != physicalKeys_.end()) {
        value = physical->second;
        physicalKeys_.erase(physical);
    }
    if (const auto started = activeKeyNotes.find(value); started != activeKeyNotes.end()) {
        const std::string note = started->second;
        activeKeys.erase(value);
        activeKeyNotes.erase(started);
        releaseNote(note);
    }
    if (key.key == Qt::Key_Space) {
        spaceHeld_ = false;
        setSustain(false);
        releaseSustainedNotes();
    }
}

}  // namespace lido
