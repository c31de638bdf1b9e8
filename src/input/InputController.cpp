/*
 * Wires every input source to the audio engine and the note handlers. init builds the keyboard
 * filter, MIDI, lid bridge, motion, mouse and touch handling in that order. Sustain state, held
 * keys and the per-event time and source are shared by all note paths. Expression comes from
 * whichever source reports. The mouse steps back once motion or the bridge is present.
 */
#include "input/InputController.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>

#include "audio/AudioEngine.h"
#include "input/KeyRepeatFilter.h"
#include "input/LidBridgeClient.h"
#include "input/MidiInput.h"
#include "input/MotionSource.h"
#include "input/MouseExpression.h"
#include "input/MidiMessage.h"
#include "input/RtMidiBackend.h"
#include "ui/KeyboardWidget.h"

namespace lido {
namespace {

// Standard MIDI controller numbers: 1 is the modulation wheel, 64 the sustain pedal, down from
// value 64 upward.
constexpr int kModulationController = 1;
constexpr int kSustainPedalController = 64;
constexpr int kPedalDownFrom = 64;

}  // namespace

InputController::InputController(AudioEngine& engine, ui::Document document, Scheduler& scheduler,
                                 NoteOnHandler onNoteOn, NoteOffHandler onNoteOff,
                                 std::unique_ptr<MidiBackend> midiBackend)
    : engine(engine),
      onNoteOn(std::move(onNoteOn)),
      onNoteOff(std::move(onNoteOff)),
      sensorStatus(document.byId("motion-hint")),
      doc_(document),
      scheduler_(scheduler),
      midiBackend_(std::move(midiBackend)),
      repeats_(std::make_unique<KeyRepeatFilter>(scheduler, [this](const PhysicalKey& key) { keyUp(key); })) {}

// Sources are destroyed before the key filter, so none of them can call back into a half-torn-down
// controller.
InputController::~InputController() {
    // MIDI first: no message may arrive for a controller that is going.
    midi_.reset();
    bridge_.reset();
    mouse_.reset();
    motion_.reset();
    if (qApp) qApp->removeEventFilter(this);
    repeats_.reset();
    // Clears the on-screen keyboard's pointer handlers, which capture this controller.
    if (auto* keyboard = doc_.byId("keyboard").as<ui::KeyboardWidget>()) keyboard->setPointerHandlers({});
}

void InputController::init() {
    if (initialised_) return;
    initialised_ = true;
    setupKeyboard();
    setupMidi();
    setupSensorBridge();
    setupMotion();
    setupMouse();
    setupTouch();
}

void InputController::setupSensorBridge() {
    LidBridgeClient::Handlers handlers;
    handlers.connected = [this] {
        hasSensorBridge = true;
        showStatus(QStringLiteral("Lid sensor connected — tilt your MacBook lid to control expression"));
    };
    handlers.disconnected = [this] { hasSensorBridge = false; };
    // Expression is set before the angle is stored and reported, so onLidAngle sees the new
    // expression already applied.
    handlers.angle = [this](double angle, double expression) {
        engine.setExpression(expression);
        lastLidAngle = angle;
        engine.lastLidAngle = angle;
        if (onLidAngle) onLidAngle(angle);
    };
    bridge_ = std::make_unique<LidBridgeClient>(scheduler_, std::move(handlers));
    bridge_->start();
}

void InputController::setupMotion() {
    // The first motion reading sets hasMotion, which from then on keeps the mouse from setting
    // expression.
    motion_ = std::make_unique<MotionSource>([this](double expression) {
        hasMotion = true;
        engine.setExpression(expression);
    });
    motion_->start();
}

void InputController::setupMouse() {
    QWidget* window = doc_.root().widget() ? doc_.root().widget()->window() : nullptr;
    mouse_ = std::make_unique<MouseExpression>(
        window, [this] { return !hasMotion && !hasSensorBridge; },
        [this](double expression) {
            mouseExpression = expression;
            engine.setExpression(expression);
        });
}

void InputController::setOctaveShift(int shift) {
    // For example, 5 becomes 3; if the shift is already 3, nothing is stored or reported.
    const int clamped = std::clamp(shift, kMinOctaveShift, kMaxOctaveShift);
    if (clamped == octaveShift) return;
    octaveShift = clamped;
    if (onOctaveShiftChange) onOctaveShiftChange(clamped);
}

void InputController::highlightKey(const std::string& note, bool on) {
    auto* keyboard = doc_.byId("keyboard").as<ui::KeyboardWidget>();
    if (!keyboard) return;
    ui::Element key = keyboard->keyForNote(QString::fromStdString(note));
    if (on)
        key.addClass("active");
    else
        key.removeClass("active");
}

void InputController::showStatus(const QString& paragraph) {
    if (!sensorStatus.exists()) return;
    sensorStatus.clearChildren();
    auto* text = new QLabel(paragraph);
    // Plain text format keeps any markup in a status message from being rendered.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    sensorStatus.appendChild(text);
}

void InputController::releaseNote(const std::string& note) {
    // While sustain is on, the note sounds on and stays highlighted until sustain ends.
    if (sustainActive) {
        sustainedNotes.push_back(note);
        return;
    }
    onNoteOff(note);
    highlightKey(note, false);
}

void InputController::releaseSustainedNotes() {
    // The list is swapped out before any note is ended, so notes released during the loop land in
    // a fresh list.
    const std::vector<std::string> notes = std::exchange(sustainedNotes, {});
    for (const std::string& note : notes) {
        onNoteOff(note);
        highlightKey(note, false);
    }
}

void InputController::setSustain(bool on) {
    if (sustainActive == on) return;
    sustainActive = on;
    if (onSustainChange) onSustainChange(on);
}

void InputController::setPedalSustain(bool down) {
    const bool wasOn = sustainActive;
    setSustain(down);
    // Sustained notes end only when the pedal takes sustain from on to off.
    if (wasOn && !down) releaseSustainedNotes();
}

void InputController::setupMidi() {
    // An injected backend is used once and moved out; without one, the system's backend is opened.
    std::unique_ptr<MidiBackend> backend = midiBackend_ ? std::move(midiBackend_) : createSystemMidiBackend();
    midi_ = std::make_unique<MidiInput>(
        scheduler_, std::move(backend),
        [this](const uint8_t* bytes, size_t size, double ageMs) { handleMidiMessage(bytes, size, ageMs); },
        [this](const QString& paragraph) { showStatus(paragraph); });
    midi_->start();
}

void InputController::handleMidiMessage(const uint8_t* bytes, size_t size, double ageMs) {
    const MidiMessage message = decodeMidiMessage(bytes, size);
    // The event is dated back by its age, with negative ages counted as 0, so 12 ms old means now
    // minus 12.
    eventTimeMs_ = scheduler_.monotonicMs() - std::max(0.0, ageMs);
    noteSource_ = NoteSource::Midi;
    // Clears the event time and source on every exit from this handler.
    struct Forget {
        std::optional<double>& time;
        std::optional<NoteSource>& source;
        ~Forget() {
            time.reset();
            source.reset();
        }
    } forget{eventTimeMs_, noteSource_};
    switch (message.kind) {
    case MidiMessage::Kind::NoteOn: {
        const std::string note = midiNoteToName(message.number);
        // Velocity 0..127 becomes 0..1, so 100 gives about 0.787.
        onNoteOn(note, message.value / 127.0);
        highlightKey(note, true);
        break;
    }
    case MidiMessage::Kind::NoteOff:
        releaseNote(midiNoteToName(message.number));
        break;
    case MidiMessage::Kind::ControlChange:
        if (message.number == kModulationController) engine.setExpression(message.value / 127.0);
        // Pedal value 63 releases sustain and 64 holds it.
        if (message.number == kSustainPedalController) setPedalSustain(message.value >= kPedalDownFrom);
        break;
    case MidiMessage::Kind::Ignored:
        break;
    }
}

}  // namespace lido
