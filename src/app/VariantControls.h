#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "time/Scheduler.h"
#include "ui/Document.h"

namespace lido {

class AppController;
class AudioEngine;
class SampledInstrument;
class SoundFontLoader;
class StoredSettings;

// The `sound-variant` selector: its options for each instrument, the change
// handler that swaps in a sampled variant or the synthesized voice, the
// graying-out of the controls a variant ignores, and the choice of the
// SoundFont file every variant is loaded from.
class VariantControls {
public:
    // The selector's last entry, which asks for a SoundFont file.
    static constexpr const char* kChooseFileValue = "soundfont-file";

    VariantControls(ui::Document document, AppController& controller, AudioEngine& engine, Scheduler& scheduler,
                    StoredSettings& stored);
    ~VariantControls();

    // Attaches the selector's change handler.
    void attach();
    // "Synthesized", the instrument's variants, then the file entry; selects
    // "Synthesized".
    void fillSelector(const std::string& instrumentId);
    void updateVariantGating();

    // The SoundFont every variant loads from: LIDOPHONE_SOUNDFONT, else the
    // file the user chose while it is still there, else the system's General
    // MIDI SoundFont.
    std::string soundFontPath() const;
    // Asks the user for a file; empty when they cancel. A file dialog unless
    // replaced (tests).
    void setFileChooser(std::function<QString()> chooser) { chooseFile_ = std::move(chooser); }

    // How long a notice stands in the header status before the status
    // itself comes back.
    static constexpr double kNoticeMs = 6000;

private:
    void onSelectorChange();
    void selectSynthesized();
    void selectVariant(const std::string& key);
    void onVariantLoaded(SampledInstrument* adapter, const std::string& key, bool ok);
    void chooseSoundFont();
    // Loads the shown variant from a newly chosen file beside the sound that
    // plays, which it replaces only once it has loaded.
    void tryVariantFrom(const std::string& key, const std::string& path);
    void onTrialLoaded(SampledInstrument* adapter, const std::string& key, const std::string& path, bool ok);
    void dropTrial();
    void useSoundFont(const std::string& path);
    void tellSoundFontFailed(const std::string& path, const std::string& why);
    // Stands in `header-status` for a while; the tooltip says more.
    void showNotice(const QString& text, const QString& detail);
    QString askForFile() const;

    ui::Document doc_;
    AppController& controller_;
    AudioEngine& engine_;
    Scheduler& scheduler_;
    StoredSettings& stored_;
    std::unique_ptr<SoundFontLoader> loader_;
    std::function<QString()> chooseFile_;
    std::string shown_ = "synth";  // the selector's choice before the file entry was picked
    Scheduler::TimerId checkPoll_ = 0;
    std::unique_ptr<SampledInstrument> trial_;
    QString notice_;
    Scheduler::TimerId noticeTimer_ = 0;
    // The chosen SoundFont that was gone at start-up; told once a variant
    // has loaded from the General MIDI one instead.
    std::string goneSoundFont_;
};

}  // namespace lido
