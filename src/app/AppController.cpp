/*
 * Runs the application's start-up in two steps. startApplication wires the screen's controls, and
 * the start button's onStartPressed starts audio, builds the input controller and begins the
 * display loop. After that, each note goes either to the play-along song or to MIDI out, the
 * current instrument and the looper, and the held notes feed the chord display. Instruments are
 * made by id from a factory table, and each switch refreshes the buttons, the control groups and
 * the preset highlights. renderFrame redraws the readouts and reschedules itself, either on the
 * next animation frame or, when out of sight and idle, on a 250 ms timeout that may also suspend
 * the audio context.
 */
#include "app/AppController.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

#include "app/AudioOutputStatus.h"
#include "app/ChordName.h"
#include "app/InstrumentFactories.h"
#include "app/KeyboardKeys.h"
#include "app/MidiOutControls.h"
#include "app/PhoneCheck.h"
#include "app/PlayAlongControls.h"
#include "app/PresetTable.h"
#include "app/RecordingControls.h"
#include "app/StoredSettings.h"
#include "app/ThemeSettings.h"
#include "app/Tutorial.h"
#include "app/VariantControls.h"
#include "audio/AudioEngine.h"
#include "audio/ExpressionMode.h"
#include "audio/Guitar.h"
#include "audio/GuitarEffects.h"
#include "input/InputController.h"
#include "input/MidiBackend.h"
#include "ui/KeyboardFocus.h"
#include "ui/KeyboardWidget.h"
#include "ui/MainWindow.h"
#include "ui/ScreenVisibility.h"
#include "viz/Visualizer.h"
#include "viz/VisualizerCanvas.h"
#include "webaudio/AudioContext.h"
#include "webaudio/BaseAudioContext.h"

namespace lido {
namespace {

// How often the display loop runs while the window is out of sight and no
// frame would shape anything heard: the engine's events and the readouts
// keep up, a few times a second.
constexpr double kOutOfSightFrameMs = 250;
// Out of sight, the engine rests once its output has been silent this long.
constexpr double kSilenceBeforeRestSeconds = 1.0;

// Readouts show ids in upper case; "harmonium" reads HARMONIUM.
QString upper(const std::string& s) { return QString::fromStdString(s).toUpper(); }

// Rounds halves up, as the readouts have always done.
long roundHalfUp(double x) { return static_cast<long>(std::floor(x + 0.5)); }

}  // namespace

// Without a port factory, the MidiOutControls constructor without one is used. Recording gets a
// callback instead of an id, so it reads whichever instrument id is current when it asks.
AppController::AppController(ui::Document document, AudioEngine& engine, Scheduler& scheduler, StoredSettings& stored,
                             std::function<std::unique_ptr<MidiOutPorts>()> midiOutPorts)
    : doc_(document),
      engine_(engine),
      scheduler_(scheduler),
      stored_(stored),
      playAlong_(std::make_unique<PlayAlongControls>(*this, document, engine, scheduler, stored)),
      recording_(std::make_unique<RecordingControls>(document, engine, scheduler, stored, [this] { return currentId_; })),
      variants_(std::make_unique<VariantControls>(document, *this, engine, scheduler, stored)),
      midiOut_(midiOutPorts ? std::make_unique<MidiOutControls>(document, engine, scheduler, stored, std::move(midiOutPorts))
                            : std::make_unique<MidiOutControls>(document, engine, scheduler, stored)) {
    // Notes from the song player and the looper leave through MIDI out, so both get it as their
    // outlet.
    playAlong_->setNoteOutlet(midiOut_.get());
    recording_->setNoteOutlet(midiOut_.get());
}

QWidget* AppController::topWindow() const {
    // Null until the document's root has a widget; callers check for it.
    QWidget* screen = doc_.root().widget();
    return screen ? screen->window() : nullptr;
}

AppController::~AppController() {
    // The song and the looper end their notes through MIDI out, which then
    // ends whatever is left on and closes its port.
    playAlong_.reset();
    // The input controller goes before recording and MIDI out, after the song player.
    input_.reset();
    recording_.reset();
    midiOut_.reset();
    // Removes the filter installed by startApplication; qApp is null once the application object
    // is gone.
    if (qApp) qApp->removeEventFilter(this);
    // Each pending timer's callback captures this, so all four are cancelled before the members
    // they touch go away.
    scheduler_.cancelAnimationFrame(frameRequest_);
    scheduler_.clearTimeout(slowFrame_);
    scheduler_.clearTimeout(sustainPoll_);
    scheduler_.clearTimeout(hintTimer_);
    audioStatus_.reset();
    // The instrument gets dispose before its unique_ptr frees it, as on every switch.
    if (current_) current_->dispose();
}

void AppController::startApplication() {
    // On a phone or tablet, start-up stops here: the notice shows, the start button hides and the
    // keyboard is emptied, so no control gets wired.
    if (isPhoneOrTablet(topWindow())) {
        doc_.byId("mobile-notice").removeClass("hidden");
        doc_.byId("start-btn").addClass("hidden");
        if (auto* keyboard = doc_.byId("keyboard").as<ui::KeyboardWidget>()) keyboard->setKeys({});
        return;
    }
    // The window may have been built with its first keys already.
    if (auto* keyboard = doc_.byId("keyboard").as<ui::KeyboardWidget>(); keyboard && keyboard->keys().isEmpty())
        renderKeyboard(0);
    themes_ = std::make_unique<ThemeSettings>(qobject_cast<ui::MainWindow*>(doc_.root().widget()), stored_);
    themes_->restore();
    doc_.byId("start-btn").onClick([this] { onStartPressed(); });
    tutorial_ = std::make_unique<Tutorial>(doc_, stored_);
    tutorial_->attachTrigger();
    attachInstrumentButtons();
    themes_->bindSelectors();
    attachControlBindings();
    playAlong_->attach();
    recording_->attach();
    variants_->attach();
    midiOut_->attach();
    if (qApp) qApp->installEventFilter(this);  // Shift+F and Esc, whatever has focus
    attachOctaveControls();
    // The poll starts now but changes nothing until onStartPressed sets a sustain source.
    startSustainPoll();
}

void AppController::onStartPressed() {
    // A failure leaves the start button in place, and the rest of start-up waits for a press that
    // succeeds.
    if (!engine_.init()) {
        qWarning("Audio could not be started; press the start button to try again.");
        return;
    }
    doc_.byId("start-btn").addClass("hidden");
    // The fallback check is true only for a realtime AudioContext that is on its fallback; any
    // other kind of context reads as false.
    audioStatus_ = std::make_unique<AudioOutputStatus>(doc_, scheduler_, [this] {
        const auto* realtime = dynamic_cast<const wa::AudioContext*>(engine_.ctx.get());
        return realtime && realtime->isOnFallback();
    });
    audioStatus_->start();
    // harmonium is also the initial value of currentId_.
    switchInstrument("harmonium");
    // Every note from the keys, the screen or MIDI comes back through handleNoteOn and
    // handleNoteOff.
    input_ = std::make_unique<InputController>(
        engine_, doc_, scheduler_, [this](const std::string& note, double velocity) { handleNoteOn(note, velocity); },
        [this](const std::string& note) { handleNoteOff(note); });
    input_->init();
    // Octave changes reported by the input controller redraw the keyboard and the label, and move
    // the slider to match.
    input_->onOctaveShiftChange = [this](int shift) {
        renderKeyboard(shift);
        updateOctaveLabel(shift);
        doc_.byId("octave-shift").setValue(shift);
    };
    // input_ is set just above and only reset in the destructor, so the sustain source can
    // dereference it.
    setSustainSource([this] { return input_->sustainActive; });
    midiOut_->start(*input_);
    // The visualizer exists only when the root widget is a MainWindow; every use of viz_ checks
    // for null.
    if (auto* window = qobject_cast<ui::MainWindow*>(doc_.root().widget()))
        viz_ = std::make_unique<viz::VisualizerCanvas>(window->vizCanvas(), engine_, viz::themeVariablesOf(window));
    recording_->connectReplay();
    // The first frame; each frame schedules the next one from here on.
    renderFrame();
    tutorial_->showIfNotSeen();
}

void AppController::attachInstrumentButtons() {
    for (ui::Element button : doc_.byClass("inst-btn")) {
        // Each lambda holds its own copy of the button, so it reads that button's data-instrument
        // at click time.
        button.onClick([this, button] { switchInstrument(button.attribute("data-instrument").toStdString()); });
    }
}

void AppController::attachOctaveControls() {
    ui::Element slider = doc_.byId("octave-shift");
    // The slider redraws the keyboard and the label itself, even before audio starts, when input_
    // is still null.
    slider.onInput([this, slider] {
        const int shift = slider.intValue();
        if (input_) input_->setOctaveShift(shift);
        renderKeyboard(shift);
        updateOctaveLabel(shift);
    });
    doc_.byId("octave-down").onClick([this] {
        // Before audio starts, the step buttons do nothing, because input_ is null.
        if (input_) input_->setOctaveShift(input_->octaveShift - 1);
    });
    doc_.byId("octave-up").onClick([this] {
        if (input_) input_->setOctaveShift(input_->octaveShift + 1);
    });
}

Guitar* AppController::currentGuitar() const {
    auto* guitar = dynamic_cast<Guitar*>(current_.get());
    // A guitar without an effects chain counts as no guitar, so callers can use g->effects without
    // checking it.
    return guitar && guitar->effects ? guitar : nullptr;
}

void AppController::attachControlBindings() {
    // A range's "-val" label follows it on every input, whether or not the
    // value reaches anything.
    auto range = [this](const char* id, std::function<void(int)> apply) {
        ui::Element control = doc_.byId(id);
        ui::Element label = doc_.byId(QString(id) + "-val");
        control.onInput([control, label, apply]() mutable {
            const int value = control.intValue();
            label.setText(QString::number(value));
            apply(value);
        });
    };
    auto selector = [this](const char* id, std::function<void(const std::string&)> apply) {
        ui::Element control = doc_.byId(id);
        control.onChange([control, apply] { apply(control.value().toStdString()); });
    };
    // visualizer and guitar wrap a setter into a value handler that finds its target when called.
    // It follows the visualizer once it exists and whichever guitar is current; with no target,
    // the value is dropped.
    auto visualizer = [this](auto apply) {
        return [this, apply](auto value) {
            if (viz_) apply(viz_->visualizer(), value);
        };
    };
    auto guitar = [this](auto apply) {
        return [this, apply](auto value) {
            if (Guitar* g = currentGuitar()) apply(*g->effects, value);
        };
    };

    selector("expression-mode", [this](const std::string& v) {
        engine_.setExpressionMode(v);
        highlightPresets();
    });
    selector("viz-mode", [this, visualizer](const std::string& v) {
        visualizer([](viz::Visualizer& z, const std::string& x) { z.setMode(x); })(v);
        highlightPresets();
    });
    selector("plate-shape", [this, visualizer](const std::string& v) {
        visualizer([](viz::Visualizer& z, const std::string& x) { z.setShape(x); })(v);
        highlightPresets();
    });
    range("inst-volume", [this](int v) { engine_.setVolume(v); });
    range("inst-reverb", [this](int v) { engine_.setReverb(v); });
    range("inst-brightness", [this](int v) { engine_.setBrightness(v); });
    // The guitar's controls are built when the guitar is first chosen.
    doc_.whenBuilt("guitar-controls", [selector, range, guitar] {
        selector("amp-type", guitar([](GuitarEffects& fx, const std::string& v) { fx.setAmp(v); }));
        range("amp-drive", guitar([](GuitarEffects& fx, int v) { fx.setDrive(v); }));
        range("amp-tone", guitar([](GuitarEffects& fx, int v) { fx.setTone(v); }));
        selector("fx-chorus", guitar([](GuitarEffects& fx, const std::string& v) { fx.setChorus(v); }));
        selector("fx-delay", guitar([](GuitarEffects& fx, const std::string& v) { fx.setDelay(v); }));
    });
    range("particle-count", visualizer([](viz::Visualizer& z, int v) { z.setParticleCount(v); }));
    // The sliders give integers, so speed comes in thousandths and trail in hundredths: 250 sets a
    // speed of 0.25, and 40 sets a trailAlpha of 0.4.
    range("particle-speed", visualizer([](viz::Visualizer& z, int v) { z.setSpeed(v / 1000.0); }));
    range("trail-length", visualizer([](viz::Visualizer& z, int v) { z.trailAlpha = v / 100.0; }));
    range("chladni-m", visualizer([](viz::Visualizer& z, int v) { z.setM(v); }));
    range("chladni-n", visualizer([](viz::Visualizer& z, int v) { z.setN(v); }));

    for (ui::Element button : doc_.byClass("preset-btn"))
        button.onClick([this, button] { applyPreset(button.attribute("data-preset").toStdString()); });
}

// An unknown id does nothing. The instrument switch comes first because it resets a guitar's
// controls; the preset's amp, chorus and delay are applied after it, and only those the preset
// sets.
void AppController::applyPreset(const std::string& id) {
    const Preset* preset = findPreset(id.c_str());
    if (!preset) return;
    switchInstrument(preset->instrument);
    engine_.setExpressionMode(preset->expressionMode);
    if (viz_) {
        viz_->visualizer().setMode(preset->vizMode);
        viz_->visualizer().setShape(preset->shape);
    }
    if (Guitar* g = currentGuitar()) {
        if (preset->amp) {
            g->effects->setAmp(preset->amp);
            doc_.byId("amp-type").setValue(QString(preset->amp));
        }
        if (preset->chorus) {
            g->effects->setChorus(preset->chorus);
            doc_.byId("fx-chorus").setValue(QString(preset->chorus));
        }
        if (preset->delay) {
            g->effects->setDelay(preset->delay);
            doc_.byId("fx-delay").setValue(QString(preset->delay));
        }
    }
    doc_.byId("expression-mode").setValue(QString(preset->expressionMode));
    doc_.byId("viz-mode").setValue(QString(preset->vizMode));
    doc_.byId("plate-shape").setValue(QString(preset->shape));
    highlightPresets();
}

void AppController::highlightPresets() {
    // A button is active only when the instrument, the expression mode, the visualizer mode and
    // the shape all match its preset; before the visualizer exists, none match. An active button
    // reads "[ ID ]".
    const std::string mode = expressionModeId(engine_.expressionMode);
    for (ui::Element button : doc_.byClass("preset-btn")) {
        const QString id = button.attribute("data-preset");
        const Preset* p = findPreset(id.toStdString().c_str());
        const bool match = p && viz_ && currentId_ == p->instrument && mode == p->expressionMode &&
                           viz_->visualizer().mode == p->vizMode && viz_->visualizer().shape == p->shape;
        button.toggleClass("active", match);
        button.setText(match ? "[ " + id.toUpper() + " ]" : id.toUpper());
    }
}

void AppController::startSustainPoll() {
    // Every 100 ms. It does nothing while the element is missing or no source is set; otherwise
    // status-sustain is hidden whenever sustain is off.
    sustainPoll_ = scheduler_.setInterval(100, [this] {
        ui::Element sustain = doc_.byId("status-sustain");
        if (!sustain.exists() || !sustainActive_) return;
        sustain.toggleClass("hidden", !sustainActive_());
    });
}

void AppController::switchInstrument(const std::string& id) {
    const auto& factories = instrumentFactories();
    // An id with no factory is logged, and the current instrument stays as it is.
    const auto factory = factories.find(id);
    if (factory == factories.end()) {
        qInfo("The %s is not part of this build.", id.c_str());
        return;
    }
    // The old instrument is disposed before the factory makes the new one.
    if (current_) current_->dispose();
    current_ = factory->second(engine_, scheduler_);
    currentId_ = id;

    // Only the button whose data-instrument equals id is marked active and bracketed.
    for (ui::Element button : doc_.byClass("inst-btn")) {
        const QString buttonId = button.attribute("data-instrument");
        if (buttonId.toStdString() == id) {
            button.addClass("active");
            button.setText("[ " + buttonId.toUpper() + " ]");
        } else {
            button.removeClass("active");
            button.setText(buttonId.toUpper());
        }
    }
    doc_.byId("status-instrument").setText(upper(id));
    // All groups are hidden, then "<id>-controls" is shown; for guitar that is guitar-controls,
    // whose bindings whenBuilt adds.
    for (ui::Element group : doc_.byClass("instrument-controls")) group.addClass("hidden");
    doc_.byId(QString::fromStdString(id) + "-controls").removeClass("hidden");
    if (currentGuitar()) {
        // The controls go back to where a new guitar's chain starts.
        doc_.byId("amp-type").setValue(QString("clean"));
        doc_.byId("amp-drive").setValue(0);
        doc_.byId("amp-drive-val").setText("0");
        doc_.byId("amp-tone").setValue(60);
        doc_.byId("amp-tone-val").setText("60");
        doc_.byId("fx-chorus").setValue(QString("off"));
        doc_.byId("fx-delay").setValue(QString("off"));
    }

    // The variant selector is refilled for the new id before the presets and the variant gating
    // are refreshed.
    variants_->fillSelector(id);
    highlightPresets();
    variants_->updateVariantGating();
}

void AppController::replaceInstrument(std::unique_ptr<Instrument> next) {
    // Unlike switchInstrument, this leaves currentId_, the buttons and the controls as they are.
    if (current_) current_->dispose();
    current_ = std::move(next);
}

void AppController::addHeld(const std::string& note) {
    // A note already held is not added again, so held_ lists each note once, in the order first
    // pressed, for chordName.
    if (std::find(held_.begin(), held_.end(), note) == held_.end()) held_.push_back(note);
}

// Removes every copy; a note that is not held leaves the list unchanged.
void AppController::removeHeld(const std::string& note) { std::erase(held_, note); }

void AppController::handleNoteOn(const std::string& note, double velocity) {
    // Notes before audio has started are dropped.
    if (!engine_.started) return;
    play::SongPlayer& song = playAlong_->player();
    // Timed by the input event's own moment, when the input controller has it.
    const std::optional<double> at = input_ ? input_->eventTimeMs() : std::nullopt;
    // Any note brings the display loop back to full speed and wakes a suspended audio context.
    resumeFrames();
    if (song.takesPress(at)) {
        // A song in play takes the key: hits sound through the song player,
        // which neither the instrument nor the looper hears directly. The
        // last stretch of the count-in already counts, so the first note
        // can be hit a little early.
        if (song.inputMode == "lid") song.lidKeyDown(note);
        else song.checkHit(note, at);
        // Such a press counts as held for the chord display but does not enter soundingKeys_, so
        // its release does not reach the instrument.
        addHeld(note);
        updateChordDisplay();
        return;
    }
    // Out first: the port is the latency-critical path, the voice's graph the slow one.
    midiOut_->noteOn(noteOrigin(), note, velocity);
    // With local sound off, only the port plays the note, yet the key still counts as sounding, so
    // its release goes out.
    if (current_ && midiOut_->localSound()) current_->noteOn(note, velocity);
    soundingKeys_.insert(note);
    addHeld(note);
    updateChordDisplay();
    // The looper records the current expression along with the note.
    recording_->offer(LoopEvent::Type::NoteOn, note, velocity, engine_.getExpression());
}

void AppController::handleNoteOff(const std::string& note) {
    if (!engine_.started) return;
    play::SongPlayer& song = playAlong_->player();
    // A release whose press reached the instrument reaches it too (and the
    // looper), whatever the game has done since; one whose press went to
    // lid play only lets go of the lid key.
    const bool pressSounded = soundingKeys_.erase(note) > 0;
    const bool pressedForLid = song.lidKeyUp(note);
    // Wait mode asks a chord's keys to be down together.
    song.keyReleased(note);
    const bool lidPlay = song.state == play::SongPlayer::State::Playing && song.inputMode == "lid";
    // Example: a key pressed during lid play never entered soundingKeys_, so its release only
    // clears the held list; a key pressed before the song started sounded, and its release goes
    // through the port and the instrument as usual.
    if (!pressSounded && (pressedForLid || lidPlay)) {
        removeHeld(note);
        updateChordDisplay();
        return;
    }
    // The note-off goes out even when there is no current instrument.
    midiOut_->noteOff(note);
    if (current_) current_->noteOff(note);
    removeHeld(note);
    updateChordDisplay();
    // Releases reach the looper with velocity 0.
    recording_->offer(LoopEvent::Type::NoteOff, note, 0, engine_.getExpression());
}

NoteOrigin AppController::noteOrigin() const {
    // Without an input controller or a reported source, notes count as played on the computer
    // keys.
    switch (input_ && input_->noteSource() ? *input_->noteSource() : NoteSource::ComputerKeys) {
    case NoteSource::OnScreenKeys:
        return NoteOrigin::OnScreenKeys;
    case NoteSource::Midi:
        return NoteOrigin::MidiIn;
    case NoteSource::ComputerKeys:
        break;
    }
    return NoteOrigin::ComputerKeys;
}

void AppController::updateChordDisplay() {
    doc_.byId("chord-display").setText(QString::fromStdString(chordName(held_)));
}

void AppController::renderKeyboard(int octaveShift) {
    auto* keyboard = doc_.byId("keyboard").as<ui::KeyboardWidget>();
    if (keyboard) keyboard->setKeys(keyboardKeys(octaveShift));
}

void AppController::updateOctaveLabel(int octaveShift) {
    // Shift 0 labels "C3 — C5"; shift −1 gives "C2 — C4".
    doc_.byId("octave-label").setText(QString("C%1 — C%2").arg(3 + octaveShift).arg(5 + octaveShift));
}

void AppController::toggleFullscreen() {
    QWidget* window = topWindow();
    if (!window) return;
    // Leaving full screen shows no hint.
    if (window->isFullScreen()) {
        window->showNormal();
        return;
    }
    window->showFullScreen();
    doc_.byId("fullscreen-hint").removeClass("hidden");
    // The previous hint timer is cancelled, so the hint stays up for 2.5 s after the latest switch
    // into full screen.
    scheduler_.clearTimeout(hintTimer_);
    hintTimer_ = scheduler_.setTimeout(2500, [this] {
        // Zeroed so the id no longer names a pending timer once it has fired.
        hintTimer_ = 0;
        doc_.byId("fullscreen-hint").addClass("hidden");
    });
}

bool AppController::eventFilter(QObject* watched, QEvent* event) {
    // The window coming back into sight wants its frames at once.
    if (slowFrame_ && (event->type() == QEvent::Expose || event->type() == QEvent::WindowStateChange))
        resumeFrames();
    // Every other kind of event passes through unchanged.
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    // Key events reach the filter once for each widget they pass through;
    // act on the first delivery only, to the widget that has focus or the window.
    auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeat is ignored, so holding Shift+F toggles only once.
    if (!watched->isWidgetType() || key->isAutoRepeat()) return QObject::eventFilter(watched, event);
    auto* receiver = static_cast<QWidget*>(watched);
    QWidget* focus = receiver->window()->focusWidget();
    // With a focus widget, only the delivery to it counts; with none, only the delivery to a
    // window counts.
    if (focus ? receiver != focus : !receiver->isWindow()) return QObject::eventFilter(watched, event);
    // The shortcuts belong to the main window while it is typed into.
    QWidget* window = topWindow();
    if (!ui::typedIntoMainWindow(receiver, window)) return QObject::eventFilter(watched, event);
    if (key->key() == Qt::Key_F && (key->modifiers() & Qt::ShiftModifier)) {
        // Shift+F typed into a form control is not consumed and reaches that control.
        if (doc_.focusInFormControl()) return false;
        toggleFullscreen();
        return true;
    }
    // Esc is consumed only in full screen; otherwise it passes on.
    if (key->key() == Qt::Key_Escape && window && window->isFullScreen()) {
        window->showNormal();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppController::renderFrame() {
    // Cleared first because this request has been used up; it is set again below only when another
    // animation frame is requested.
    frameRequest_ = 0;
    if (engine_.ctx) engine_.ctx->pumpEvents();
    const double e = engine_.getExpression();
    doc_.byId("expression-fill").setStyleWidthPercent(e * 100);
    // Halves round up: an expression of 0.125 shows 12.5, which becomes 13.
    doc_.byId("expression-label").setText(QString("EXPRESSION: %1%").arg(roundHalfUp(e * 100)));

    // The input controller's last lid angle is used when it has one, the engine's otherwise; with
    // neither, the text reads "LID: --".
    const std::optional<double> angle = input_ && input_->lastLidAngle ? input_->lastLidAngle : engine_.lastLidAngle;
    doc_.byId("lid-angle-text").setText(angle ? QString("LID: %1°").arg(roundHalfUp(*angle)) : QString("LID: --"));
    ui::Element lid = doc_.byId("lid-rect");
    if (lid.exists() && angle) {
        // Example: 90° rotates by −90. Angles are clamped to 30–170 first, so 10° draws like 30°,
        // at −150.
        const double rotation = std::clamp(*angle, 30.0, 170.0) - 180.0;
        lid.setAttribute("transform", QString("rotate(%1, 4, 17)").arg(rotation));
    }
    doc_.byId("status-mode").setText(QString("LID: ") + QString(expressionModeId(engine_.expressionMode)).toUpper());
    recording_->renderFrame();  // transport readouts, then the looper's instruments

    if (current_) current_->update();
    playAlong_->renderFrame(e);
    if (viz_) viz_->render();

    // When frames can wait, the next frame is a 250 ms timeout instead of an animation frame, and
    // the context is suspended once audio may rest; frameRequest_ stays 0 while slowFrame_ is
    // pending.
    if (framesCanWait()) {
        if (audioCanRest()) engine_.ctx->suspend();
        slowFrame_ = scheduler_.setTimeout(kOutOfSightFrameMs, [this] {
            slowFrame_ = 0;
            renderFrame();
        });
        return;
    }
    // In sight or busy, the context is resumed on every frame, undoing any earlier suspend.
    if (engine_.ctx) engine_.ctx->resume();
    frameRequest_ = scheduler_.requestAnimationFrame([this](double) { renderFrame(); });
}

bool AppController::audioCanRest() const {
    // A capture to a file runs on the audio clock, silent or not.
    const AudioExporter& exporter = recording_->exporter();
    // All of these must hold: frames can wait, audio has started, a context exists, no export is
    // recording or stopping, and the output has been silent for at least 1 s.
    return framesCanWait() && engine_.started && engine_.ctx && !exporter.isRecording() && !exporter.isStopping() &&
           engine_.ctx->silentSeconds() >= kSilenceBeforeRestSeconds;
}

bool AppController::framesCanWait() const {
    // Out of sight nothing is drawn; what a frame still does is shape held
    // voices (the expression, vibrato, chaos) and run the game and the
    // looper's replay, which all want every frame.
    if (!ui::outOfSight(doc_.root().widget()) || !soundingKeys_.empty()) return false;
    const auto songState = playAlong_->player().state;
    // A song counts as quiet only when Idle or Finished.
    if (songState != play::SongPlayer::State::Idle && songState != play::SongPlayer::State::Finished) return false;
    // The looper must be Idle too, or its replay needs every frame.
    return recording_->looper().state == Looper::State::Idle;
}

void AppController::resumeFrames() {
    if (engine_.ctx) engine_.ctx->resume();
    // Only a slow-frame wait is cut short. When an animation frame is already pending, nothing
    // more is scheduled, so two frame chains never run at once.
    if (!slowFrame_) return;
    scheduler_.clearTimeout(slowFrame_);
    slowFrame_ = 0;
    frameRequest_ = scheduler_.requestAnimationFrame([this](double) { renderFrame(); });
}

}  // namespace lido
