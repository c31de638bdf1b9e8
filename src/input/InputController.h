#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/EventClock.h"
#include "input/NoteSource.h"
#include "input/PhysicalKey.h"
#include "time/Scheduler.h"
#include "ui/Document.h"

class QKeyEvent;

namespace lido {

class AudioEngine;
class KeyRepeatFilter;
class MidiBackend;
class MidiInput;
class LidBridgeClient;
class MotionSource;
class MouseExpression;

// Turns the user's actions into note events and expression values: the
// computer keyboard as a two-octave instrument keyboard with Space as the
// sustain key and the arrows as octave shift, presses on the on-screen keys,
// and MIDI notes, modulation wheel and sustain pedal from every input port.
// Computer keys typed into the main window are caught whichever control has
// focus: note keys, Space and the first press of an arrow never reach the
// focused control. Keys typed into a dialog, a text field or another window
// are left to it. A held key plays one note however the window system
// repeats it.
// Everything runs on the UI thread.
class InputController : public QObject {
    Q_OBJECT
public:
    using NoteOnHandler = std::function<void(const std::string& note, double velocity)>;
    using NoteOffHandler = std::function<void(const std::string& note)>;

    static constexpr int kMinOctaveShift = -2;
    static constexpr int kMaxOctaveShift = 3;
    // Computer keys and on-screen keys play at this velocity.
    static constexpr double kKeyVelocity = 0.8;

    // Without a MIDI backend, `init` opens the system's.
    InputController(AudioEngine& engine, ui::Document document, Scheduler& scheduler, NoteOnHandler onNoteOn,
                    NoteOffHandler onNoteOff, std::unique_ptr<MidiBackend> midiBackend = nullptr);
    ~InputController() override;

    // Attaches, in this order, the computer keyboard, MIDI, the expression
    // sources and the on-screen keys. Runs once.
    void init();

    // Clamps to [-2, 3]; a change is stored and reported to onOctaveShiftChange.
    void setOctaveShift(int shift);

    // Adds or removes `active` on the first on-screen key showing the note;
    // nothing when no key shows it.
    void highlightKey(const std::string& note, bool on);
    // One MIDI message, on the UI thread, `ageMs` after it arrived.
    void handleMidiMessage(const uint8_t* bytes, size_t size, double ageMs = 0);
    // While a note event is handed on: when its input event was made, on
    // the scheduler's monotonic clock (the key event's own time stamp, the
    // MIDI message's arrival). Nothing outside a note event.
    std::optional<double> eventTimeMs() const { return eventTimeMs_; }
    // While a note event is handed on: where it was played. Nothing
    // outside a note event.
    std::optional<NoteSource> noteSource() const { return noteSource_; }
    // Replaces the content of the status element with one paragraph.
    void showStatus(const QString& paragraph);
    LidBridgeClient* bridgeClient() const { return bridge_.get(); }
    MotionSource* motionSource() const { return motion_.get(); }

    const MidiInput* midiInput() const { return midi_.get(); }
    KeyRepeatFilter& keyRepeats() const { return *repeats_; }

    AudioEngine& engine;
    NoteOnHandler onNoteOn;
    NoteOffHandler onNoteOff;
    std::function<void(int shift)> onOctaveShiftChange;
    // Sustain turned on or off, by Space or the pedal.
    std::function<void(bool on)> onSustainChange;
    // Each lid angle the bridge delivers, in degrees, after its expression
    // has been set.
    std::function<void(double degrees)> onLidAngle;

    // Computer keys (lower-cased key values) held down as note keys, and the
    // note each one started.
    std::set<std::string> activeKeys;
    std::map<std::string, std::string> activeKeyNotes;
    // Space or the sustain pedal holds it on; the notes released meanwhile
    // wait here, in release order, repeats kept.
    bool sustainActive = false;
    std::vector<std::string> sustainedNotes;
    int octaveShift = 0;
    // `motion-hint`, whose content the status paragraphs replace.
    ui::Element sensorStatus;

    // Expression sources: the lid sensor bridge, device motion and the mouse
    // keep their state here.
    bool hasMotion = false;
    bool hasSensorBridge = false;
    double mouseExpression = 0;
    std::optional<double> lastLidAngle;  // degrees; kept after the bridge goes

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupKeyboard();
    void setupMidi();
    void setupSensorBridge();
    void setupMotion();
    void setupMouse();
    void setupTouch();

    // Returns whether the event is kept from the focused control.
    bool handleKeyEvent(QObject* receiver, const QKeyEvent& event);
    // A key whose press the instrument took and whose release it awaits.
    bool holdsKey(const PhysicalKey& key) const;
    // Returns whether the key's default action is suppressed.
    bool keyDown(const PhysicalKey& key, bool repeat);
    // A real release, possibly a little after its event.
    void keyUp(const PhysicalKey& key);
    // A note's end: deferred while sustain is on.
    void releaseNote(const std::string& note);
    // Ends every sustained note, in order, and empties the list.
    void releaseSustainedNotes();
    void setPedalSustain(bool down);
    void setSustain(bool on);

    ui::Document doc_;
    Scheduler& scheduler_;
    std::unique_ptr<MidiBackend> midiBackend_;  // until MIDI is set up
    std::unique_ptr<MidiInput> midi_;
    std::unique_ptr<KeyRepeatFilter> repeats_;
    // The key value each physical key (by scan code) started a note with, so
    // its release finds the note even when a modifier now changes its
    // character ("2" pressed, Shift pressed, "@" released).
    std::map<quint32, std::string> physicalKeys_;
    // A pointer press on the on-screen keys is in progress (started on a key
    // and not yet released); only then does leaving a key end its note.
    bool pointerHeld_ = false;
    EventClock keyClock_;
    std::optional<double> eventTimeMs_;
    std::optional<NoteSource> noteSource_;
    bool spaceHeld_ = false;
    bool initialised_ = false;
    std::unique_ptr<LidBridgeClient> bridge_;
    std::unique_ptr<MotionSource> motion_;
    std::unique_ptr<MouseExpression> mouse_;
};

}  // namespace lido
