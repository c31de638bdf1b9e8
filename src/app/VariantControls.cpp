/*
 * Drives the `sound-variant` selector and the SoundFont choice. A selector change either puts the
 * synthesized voice back through its factory or installs a SampledInstrument adapter that loads in
 * the background. When that adapter reports back, the choice is kept, or playback falls back to
 * the synthesized voice. Choosing a file while a variant is shown loads a trial adapter beside
 * what plays. Choosing one on the synthesized voice only runs a loader check, polled on the
 * scheduler. Only a successful load stores the path. `updateVariantGating` keeps the controls and
 * the header status in step, and a standing notice holds the status text until its timer ends.
 */
#include "app/VariantControls.h"

#include <QFileDialog>
#include <QFileInfo>

#include <cstdio>

#include "app/AppController.h"
#include "app/InstrumentFactories.h"
#include "app/StoredSettings.h"
#include "audio/AudioEngine.h"
#include "audio/Guitar.h"
#include "audio/SampledInstrument.h"
#include "audio/SoundFontLoader.h"
#include "audio/SoundFontLocation.h"
#include "audio/SoundVariants.h"

namespace lido {

namespace {

// Opacity of the control groups that a sampled variant ignores.
constexpr double kDimmed = 0.3;
// Interval in milliseconds at which a SoundFont check job is polled for completion.
constexpr double kCheckPollMs = 10;

}  // namespace

VariantControls::VariantControls(ui::Document document, AppController& controller, AudioEngine& engine,
                                 Scheduler& scheduler, StoredSettings& stored)
    : doc_(document), controller_(controller), engine_(engine), scheduler_(scheduler), stored_(stored) {
    // The vanished-file notice is only prepared when the environment does not override the path
    // and a stored choice is no longer a regular file.
    const QString chosen = stored_.soundFont();
    if (qEnvironmentVariable("LIDOPHONE_SOUNDFONT").isEmpty() && !chosen.isEmpty() && !QFileInfo(chosen).isFile()) {
        // Kept as chosen: it may come back (a drive not mounted yet).
        goneSoundFont_ = chosen.toStdString();
        std::fprintf(stderr, "The SoundFont %s is not there any more; the variants play from %s instead.\n",
                     goneSoundFont_.c_str(), defaultSoundFontPath().c_str());
    }
    // At this point `soundFontPath()` has already skipped a vanished stored file, so the loader
    // starts on the default path; `onVariantLoaded` compares against that path before telling the
    // user.
    loader_ = std::make_unique<SoundFontLoader>(soundFontPath());
}

// Both timers capture `this`, so they are cleared before the members go. A pending trial adapter
// is disposed rather than just freed.
VariantControls::~VariantControls() {
    scheduler_.clearTimeout(checkPoll_);
    scheduler_.clearTimeout(noticeTimer_);
    dropTrial();
}

// The stored choice is checked on every call and never erased here. A file that comes back later
// is picked up again by the next call.
std::string VariantControls::soundFontPath() const {
    const QString fromEnvironment = qEnvironmentVariable("LIDOPHONE_SOUNDFONT");
    if (!fromEnvironment.isEmpty()) return fromEnvironment.toStdString();
    const QString chosen = stored_.soundFont();
    if (!chosen.isEmpty() && QFileInfo(chosen).isFile()) return chosen.toStdString();
    return defaultSoundFontPath();
}

void VariantControls::attach() {
    doc_.byId("sound-variant").onChange([this] { onSelectorChange(); });
}

// A trial belongs to the previous instrument's shown variant, so it is dropped. Resetting `shown_`
// means a file chosen next only gets checked. The current instrument itself is not replaced here.
void VariantControls::fillSelector(const std::string& instrumentId) {
    ui::Element selector = doc_.byId("sound-variant");
    selector.clearOptions();
    selector.addOption("synth", "Synthesized");
    for (const auto& [key, label] : variantsForInstrument(instrumentId))
        selector.addOption(QString::fromStdString(key), QString::fromStdString(label));
    selector.addSeparator();
    selector.addOption(kChooseFileValue, "SoundFont File...");
    selector.setValue(QString("synth"));
    shown_ = "synth";
    dropTrial();
}

// `sampled` means the current instrument is a SampledInstrument. `chained` means it is a Guitar
// with an effects chain; guitar controls are enabled only when not sampled and chained.
void VariantControls::updateVariantGating() {
    Instrument* current = controller_.currentInstrument();
    auto* variant = dynamic_cast<SampledInstrument*>(current);
    const bool sampled = variant != nullptr;
    auto* guitar = dynamic_cast<Guitar*>(current);
    const bool chained = guitar && guitar->effects;

    ui::Element mode = doc_.byId("expression-mode");
    for (int i = 0; i < mode.optionCount(); ++i) {
        const QString value = mode.optionValue(i);
        mode.setOptionEnabled(value, !sampled || value == "volume");
    }
    // A sampled variant accepts only the volume expression. A different mode already selected is
    // forced to volume in both the selector and the engine.
    if (sampled && mode.exists() && mode.value() != "volume") {
        mode.setValue(QString("volume"));
        engine_.setExpressionMode("volume");
    }

    ui::Element brightness = doc_.byId("inst-brightness");
    brightness.closest("control-group").setStyleOpacity(sampled ? kDimmed : 1);
    brightness.setEnabled(!sampled);

    ui::Element guitarControls = doc_.byIdIfBuilt("guitar-controls");
    // Guitar controls are touched only when that panel has been built and is visible.
    if (guitarControls.exists() && !guitarControls.hasClass("hidden")) {
        const bool disabled = sampled || !chained;
        for (ui::Element control : guitarControls.formControls()) control.setEnabled(!disabled);
        guitarControls.setStyleOpacity(disabled ? kDimmed : 1);
    }

    ui::Element status = doc_.byId("header-status");
    // While a notice stands, the status text and tooltip are left alone, though the controls above
    // are still updated. The status shows LOADING while a trial is pending or while the current
    // variant's `loaded` flag is false.
    if (!notice_.isEmpty()) return;
    status.setText(trial_ || (sampled && !variant->loaded) ? "LOADING..." : sampled ? "SAMPLED" : "SYS OK");
    if (QWidget* w = status.widget()) w->setToolTip({});
}

// Each notice restarts the timer, so the latest one stands for the full `kNoticeMs`. When the
// timer fires, clearing `notice_` lets `updateVariantGating` restore the status and clear the
// tooltip.
void VariantControls::showNotice(const QString& text, const QString& detail) {
    notice_ = text;
    ui::Element status = doc_.byId("header-status");
    status.setText(text);
    if (QWidget* w = status.widget()) w->setToolTip(detail);
    scheduler_.clearTimeout(noticeTimer_);
    noticeTimer_ = scheduler_.setTimeout(kNoticeMs, [this] {
        noticeTimer_ = 0;
        notice_.clear();
        updateVariantGating();
    });
}

void VariantControls::tellSoundFontFailed(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "Failed to load SoundFont %s: %s\n", path.c_str(), why.c_str());
    QString name = QFileInfo(QString::fromStdString(path)).fileName();
    // File names longer than 24 characters keep their first 23 characters plus one added
    // character, 24 in all.
    if (name.size() > 24) name = name.left(23) + QChar(0x2026);
    showNotice("CANNOT LOAD " + name.toUpper(), QString::fromStdString(why));
}

void VariantControls::onSelectorChange() {
    ui::Element selector = doc_.byId("sound-variant");
    const std::string value = selector.value().toStdString();
    // The selector is put back to what was shown at once, so the file entry never stays selected.
    // `shown_` then tells `chooseSoundFont` which variant is on screen.
    if (value == kChooseFileValue) {
        selector.setValue(QString::fromStdString(shown_));
        chooseSoundFont();
        return;
    }
    // Any pending trial belonged to the previous choice.
    dropTrial();
    shown_ = value;
    if (value == "synth") selectSynthesized();
    else selectVariant(value);
}

void VariantControls::selectSynthesized() {
    const auto& factories = instrumentFactories();
    // An instrument id with no factory passes a null instrument to `replaceInstrument`.
    const auto factory = factories.find(controller_.currentInstrumentId());
    controller_.replaceInstrument(factory == factories.end() ? nullptr
                                                             : factory->second(engine_, scheduler_));
    updateVariantGating();
}

void VariantControls::selectVariant(const std::string& key) {
    auto adapter = std::make_unique<SampledInstrument>(engine_, scheduler_, *loader_, key);
    SampledInstrument* raw = adapter.get();
    // The raw pointer lets the callback check that this adapter is still the current instrument.
    // The controller owns the adapter once the next line runs.
    raw->whenLoaded([this, raw, key](bool ok) { onVariantLoaded(raw, key, ok); });
    controller_.replaceInstrument(std::move(adapter));
    updateVariantGating();
}

// A result is late when its adapter is no longer the current instrument: the
// user chose something else meanwhile, which disposed the adapter and with it
// its wait, so such a result normally never arrives; the identity check keeps
// it from touching the selector or the instrument if it ever does.
void VariantControls::onVariantLoaded(SampledInstrument* adapter, const std::string& key, bool ok) {
    if (controller_.currentInstrument() != adapter) return;
    ui::Element selector = doc_.byId("sound-variant");
    if (ok) {
        selector.setValue(QString::fromStdString(key));
        shown_ = key;
        updateVariantGating();
        // Told once, and only if the loader still uses the default path, i.e. the vanished file
        // was not replaced in the meantime.
        if (!goneSoundFont_.empty() && loader_->soundFontPath() == defaultSoundFontPath()) {
            showNotice("SOUNDFONT GONE: PLAYING GENERAL MIDI",
                       QString("%1 is not there any more; playing %2")
                           .arg(QString::fromStdString(goneSoundFont_), QString::fromStdString(defaultSoundFontPath())));
            goneSoundFont_.clear();
        }
        return;
    }
    // A variant that failed to load falls back to the synthesized voice, both on screen and in
    // what plays.
    selector.setValue(QString("synth"));
    shown_ = "synth";
    selectSynthesized();
}

void VariantControls::tryVariantFrom(const std::string& key, const std::string& path) {
    dropTrial();
    // The trial carries the explicit path and is not given to the controller, so the current sound
    // keeps playing while it loads. Setting `trial_` makes the status show LOADING.
    trial_ = std::make_unique<SampledInstrument>(engine_, scheduler_, *loader_, key, path);
    SampledInstrument* raw = trial_.get();
    raw->whenLoaded([this, raw, key, path](bool ok) { onTrialLoaded(raw, key, path, ok); });
    updateVariantGating();
}

void VariantControls::onTrialLoaded(SampledInstrument* adapter, const std::string& key, const std::string& path,
                                    bool ok) {
    // A newer trial or `dropTrial` has replaced this one, so its result is ignored.
    if (trial_.get() != adapter) return;
    // Moving the adapter out empties `trial_` before `updateVariantGating` runs, so LOADING no
    // longer shows.
    std::unique_ptr<SampledInstrument> loaded = std::move(trial_);
    if (!ok) {
        // What played goes on playing. The failed adapter goes after this
        // call, which it is making.
        tellSoundFontFailed(path, loaded->loadError());
        loaded->dispose();
        // The otherwise empty lambda owns the adapter, which is destroyed with the lambda after
        // the scheduler has run it, once this call has returned.
        scheduler_.setTimeout(0, [gone = std::shared_ptr<SampledInstrument>(std::move(loaded))] {});
        updateVariantGating();
        return;
    }
    // The loader switches path before the adapter is installed, so later variants load from the
    // new file. A vanished earlier choice no longer needs telling.
    useSoundFont(path);
    goneSoundFont_.clear();
    controller_.replaceInstrument(std::move(loaded));
    doc_.byId("sound-variant").setValue(QString::fromStdString(key));
    shown_ = key;
    updateVariantGating();
}

void VariantControls::dropTrial() {
    if (!trial_) return;
    trial_->dispose();
    trial_.reset();
}

void VariantControls::useSoundFont(const std::string& path) {
    loader_->setSoundFontPath(path);
    stored_.setSoundFont(QString::fromStdString(path));
}

QString VariantControls::askForFile() const {
    if (chooseFile_) return chooseFile_();
    // A dialog opened from here is parented to the top-level window of the document's root widget,
    // or has no parent when there is none.
    QWidget* screen = doc_.root().widget();
    return QFileDialog::getOpenFileName(screen ? screen->window() : nullptr, "SoundFont File", {},
                                        "SoundFonts (*.sf2 *.sf3);;All files (*)");
}

// A file chosen while a variant is shown is tried on that variant, and
// replaces what plays only once it has loaded; chosen on the synthesized
// voice, it is only checked. Either way it is kept only once it has loaded,
// and a file that fails is named on screen.
void VariantControls::chooseSoundFont() {
    const QString file = askForFile();
    // An empty result means the user cancelled.
    if (file.isEmpty()) return;
    const std::string path = file.toStdString();
    if (shown_ != "synth") {
        tryVariantFrom(shown_, path);
        return;
    }
    // A previous check still polling is cancelled, so only the latest file is acted on. The job is
    // captured by value, keeping it alive while it is polled.
    scheduler_.clearTimeout(checkPoll_);
    auto job = loader_->check(path);
    checkPoll_ = scheduler_.setInterval(kCheckPollMs, [this, job, path] {
        if (!job->finished()) return;
        scheduler_.clearTimeout(checkPoll_);
        checkPoll_ = 0;
        // A check that produced a player stores the path for later variants. Nothing is loaded
        // into the current instrument.
        if (job->result().player) {
            useSoundFont(path);
            goneSoundFont_.clear();
            return;
        }
        tellSoundFontFailed(path, job->result().error);
    });
}

}  // namespace lido
