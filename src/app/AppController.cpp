#include "app/AppController.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

#include "app/InstrumentFactories.h"
#include "app/KeyLayout.h"
#include "app/PhoneCheck.h"
#include "audio/AudioEngine.h"
#include "audio/ExpressionMode.h"
#include "audio/Guitar.h"
#include "ui/KeyboardWidget.h"
#include "ui/MainWindow.h"
#include "viz/Visualizer.h"
#include "viz/VisualizerCanvas.h"
#include "webaudio/BaseAudioContext.h"

namespace lido {
namespace {

QString upper(const std::string& s) { return QString::fromStdString(s).toUpper(); }

// Rounds halves up, as the readouts have always done.
long roundHalfUp(double x) { return static_cast<long>(std::floor(x + 0.5)); }

}  // namespace

AppController::AppController(ui::Document document, AudioEngine& engine, Scheduler& scheduler)
    : doc_(document), engine_(engine), scheduler_(scheduler) {}

AppController::~AppController() {
    if (qApp) qApp->removeEventFilter(this);
    scheduler_.cancelAnimationFrame(frameRequest_);
    scheduler_.clearTimeout(sustainPoll_);
    scheduler_.clearTimeout(hintTimer_);
    if (current_) current_->dispose();
}

void AppController::startApplication() {
    QWidget* window = doc_.root().widget() ? doc_.root().widget()->window() : nullptr;
    if (isPhoneOrTablet(window)) {
        doc_.byId("mobile-notice").removeClass("hidden");
        doc_.byId("start-btn").addClass("hidden");
        return;
    }
    renderKeyboard(0);
    // Stored theme and font are restored here once themes exist.
    doc_.byId("start-btn").onClick([this] { onStartPressed(); });
    attachInstrumentButtons();
    attachVisualizerControls();
    // The highway canvas is looked up by the song player once it exists.
    if (qApp) qApp->installEventFilter(this);  // Shift+F and Esc, whatever has focus
    attachOctaveControls();
    startSustainPoll();
}

void AppController::onStartPressed() {
    if (!engine_.init()) {
        qWarning("Audio could not be started; press the start button to try again.");
        return;
    }
    doc_.byId("start-btn").addClass("hidden");
    switchInstrument("harmonium");
    if (auto* window = qobject_cast<ui::MainWindow*>(doc_.root().widget()))
        viz_ = std::make_unique<viz::VisualizerCanvas>(window->vizCanvas(), engine_, viz::themeVariablesOf(window));
    renderFrame();
}

void AppController::attachInstrumentButtons() {
    for (ui::Element button : doc_.byClass("inst-btn")) {
        button.onClick([this, button] { switchInstrument(button.attribute("data-instrument").toStdString()); });
    }
}

void AppController::attachOctaveControls() {
    ui::Element slider = doc_.byId("octave-shift");
    slider.onInput([this, slider] {
        const int shift = slider.intValue();
        renderKeyboard(shift);
        updateOctaveLabel(shift);
    });
    // The buttons move the input controller's shift; they act once it exists.
}

void AppController::attachVisualizerControls() {
    auto bind = [this](const char* id, auto apply, bool onSelect) {
        ui::Element control = doc_.byId(id);
        auto handler = [this, control, apply] {
            if (viz_) apply(viz_->visualizer(), control);
        };
        if (onSelect) control.onChange(handler);
        else control.onInput(handler);
    };
    bind("viz-mode", [](viz::Visualizer& v, const ui::Element& c) { v.setMode(c.value().toStdString()); }, true);
    bind("plate-shape", [](viz::Visualizer& v, const ui::Element& c) { v.setShape(c.value().toStdString()); }, true);
    bind("particle-count", [](viz::Visualizer& v, const ui::Element& c) { v.setParticleCount(c.intValue()); }, false);
    bind("particle-speed", [](viz::Visualizer& v, const ui::Element& c) { v.setSpeed(c.intValue() / 1000.0); }, false);
    bind("trail-length", [](viz::Visualizer& v, const ui::Element& c) { v.trailAlpha = c.intValue() / 100.0; }, false);
    bind("chladni-m", [](viz::Visualizer& v, const ui::Element& c) { v.setM(c.intValue()); }, false);
    bind("chladni-n", [](viz::Visualizer& v, const ui::Element& c) { v.setN(c.intValue()); }, false);
}

void AppController::startSustainPoll() {
    sustainPoll_ = scheduler_.setInterval(100, [this] {
        ui::Element sustain = doc_.byId("status-sustain");
        if (!sustain.exists() || !sustainActive_) return;
        sustain.toggleClass("hidden", !sustainActive_());
    });
}

void AppController::switchInstrument(const std::string& id) {
    const auto& factories = instrumentFactories();
    const auto factory = factories.find(id);
    if (factory == factories.end()) {
        qInfo("The %s is not part of this build.", id.c_str());
        return;
    }
    if (current_) current_->dispose();
    current_ = factory->second(engine_, scheduler_);
    currentId_ = id;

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
    for (ui::Element group : doc_.byClass("instrument-controls")) group.addClass("hidden");
    doc_.byId(QString::fromStdString(id) + "-controls").removeClass("hidden");
    auto* guitar = dynamic_cast<Guitar*>(current_.get());
    if (guitar && guitar->effects) {
        // The controls go back to where a new guitar's chain starts.
        doc_.byId("amp-type").setValue(QString("clean"));
        doc_.byId("amp-drive").setValue(0);
        doc_.byId("amp-drive-val").setText("0");
        doc_.byId("amp-tone").setValue(60);
        doc_.byId("amp-tone-val").setText("60");
        doc_.byId("fx-chorus").setValue(QString("off"));
        doc_.byId("fx-delay").setValue(QString("off"));
    }

    ui::Element variants = doc_.byId("sound-variant");
    variants.clearOptions();
    variants.addOption("synth", "Synthesized");
    variants.setValue(QString("synth"));
}

void AppController::addHeld(const std::string& note) {
    if (std::find(held_.begin(), held_.end(), note) == held_.end()) held_.push_back(note);
}

void AppController::removeHeld(const std::string& note) { std::erase(held_, note); }

void AppController::handleNoteOn(const std::string& note, double velocity) {
    if (!engine_.started) return;
    if (current_) current_->noteOn(note, velocity);
    addHeld(note);
    updateChordDisplay();
}

void AppController::handleNoteOff(const std::string& note) {
    if (!engine_.started) return;
    if (current_) current_->noteOff(note);
    removeHeld(note);
    updateChordDisplay();
}

void AppController::updateChordDisplay() {
    // The chord readout names the held notes once chord naming exists.
}

void AppController::renderKeyboard(int octaveShift) {
    auto* keyboard = doc_.byId("keyboard").as<ui::KeyboardWidget>();
    if (!keyboard) return;
    std::vector<ui::KeySpec> keys;
    keys.reserve(kKeyLayout.size());
    for (const KeyLayoutEntry& k : kKeyLayout) {
        const QString note = QString::fromStdString(keyNote(k, octaveShift));
        keys.push_back({note, k.label, k.black, QString("Press ") + k.label + " → " + note});
    }
    keyboard->setKeys(keys);
}

void AppController::updateOctaveLabel(int octaveShift) {
    doc_.byId("octave-label").setText(QString("C%1 — C%2").arg(3 + octaveShift).arg(5 + octaveShift));
}

void AppController::toggleFullscreen() {
    QWidget* window = doc_.root().widget() ? doc_.root().widget()->window() : nullptr;
    if (!window) return;
    if (window->isFullScreen()) {
        window->showNormal();
        return;
    }
    window->showFullScreen();
    doc_.byId("fullscreen-hint").removeClass("hidden");
    scheduler_.clearTimeout(hintTimer_);
    hintTimer_ = scheduler_.setTimeout(2500, [this] {
        hintTimer_ = 0;
        doc_.byId("fullscreen-hint").addClass("hidden");
    });
}

bool AppController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    // Key events reach the filter once for each widget they pass through;
    // act on the first delivery only, to the widget that has focus or the window.
    auto* key = static_cast<QKeyEvent*>(event);
    if (!watched->isWidgetType() || key->isAutoRepeat()) return QObject::eventFilter(watched, event);
    QWidget* target = QApplication::focusWidget();
    if (target && watched != target) return QObject::eventFilter(watched, event);
    if (!target && watched != (doc_.root().widget() ? doc_.root().widget()->window() : nullptr))
        return QObject::eventFilter(watched, event);
    QWidget* window = doc_.root().widget() ? doc_.root().widget()->window() : nullptr;
    if (key->key() == Qt::Key_F && (key->modifiers() & Qt::ShiftModifier)) {
        if (doc_.focusInFormControl()) return false;
        toggleFullscreen();
        return true;
    }
    if (key->key() == Qt::Key_Escape && window && window->isFullScreen()) {
        window->showNormal();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppController::renderFrame() {
    frameRequest_ = 0;
    if (engine_.ctx) engine_.ctx->pumpEvents();
    const double e = engine_.getExpression();
    doc_.byId("expression-fill").setStyleWidthPercent(e * 100);
    doc_.byId("expression-label").setText(QString("EXPRESSION: %1%").arg(roundHalfUp(e * 100)));

    const std::optional<double> angle = engine_.lastLidAngle;
    doc_.byId("lid-angle-text").setText(angle ? QString("LID: %1°").arg(roundHalfUp(*angle)) : QString("LID: --"));
    ui::Element lid = doc_.byId("lid-rect");
    if (lid.exists() && angle) {
        const double rotation = std::clamp(*angle, 30.0, 170.0) - 180.0;
        lid.setAttribute("transform", QString("rotate(%1, 4, 17)").arg(rotation));
    }
    doc_.byId("status-mode").setText(QString("LID: ") + QString(expressionModeId(engine_.expressionMode)).toUpper());
    // The transport readout follows the looper's state once there is a looper.

    if (current_) current_->update();
    // The song player and its highway draw here once they exist.
    ui::Element highway = doc_.byId("highway-canvas");
    highway.addClass("inactive");
    if (viz_) viz_->render();

    frameRequest_ = scheduler_.requestAnimationFrame([this](double) { renderFrame(); });
}

}  // namespace lido
