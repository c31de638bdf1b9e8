#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/NoteOutlet.h"
#include "audio/Instrument.h"
#include "time/Scheduler.h"
#include "ui/Document.h"

namespace lido {

class AudioEngine;
class AudioOutputStatus;
class Guitar;
class MidiOutPorts;
class InputController;
class MidiOutControls;
class PlayAlongControls;
class RecordingControls;
class StoredSettings;
class ThemeSettings;
class Tutorial;
class VariantControls;
namespace viz {
class VisualizerCanvas;
}

// The top of the application: start-up, instrument switching, note routing,
// the held notes, the on-screen keyboard and the display loop with its
// readouts, full screen and the octave controls.
class AppController : public QObject {
    Q_OBJECT
public:
    // `midiOutPorts` makes the MIDI outputs when audio starts (the system's
    // unless given).
    AppController(ui::Document document, AudioEngine& engine, Scheduler& scheduler, StoredSettings& stored,
                  std::function<std::unique_ptr<MidiOutPorts>()> midiOutPorts = {});
    ~AppController() override;

    // Runs once, when the screen has been built.
    void startApplication();
    // The second half of start-up, run by the start button.
    void onStartPressed();

    void switchInstrument(const std::string& id);
    // Disposes the current instrument and makes `next` current; the kind of
    // instrument stays (the sound-variant selector's swaps).
    void replaceInstrument(std::unique_ptr<Instrument> next);
    void handleNoteOn(const std::string& note, double velocity);
    void handleNoteOff(const std::string& note);
    void renderKeyboard(int octaveShift = 0);
    void updateOctaveLabel(int octaveShift);
    void updateChordDisplay();
    void toggleFullscreen();
    void applyPreset(const std::string& id);
    void highlightPresets();
    void renderFrame();

    // Where the input controller plugs its sustain state in; the 100 ms poll
    // shows `status-sustain` while it reports true.
    void setSustainSource(std::function<bool()> sustainActive) { sustainActive_ = std::move(sustainActive); }

    Instrument* currentInstrument() const { return current_.get(); }
    const std::string& currentInstrumentId() const { return currentId_; }
    const std::vector<std::string>& heldNotes() const { return held_; }
    bool displayLoopRunning() const { return frameRequest_ != 0 || slowFrame_ != 0; }
    // Out of sight and silent: the audio engine may stop rendering until
    // something is played or the window is seen again.
    bool audioCanRest() const;
    viz::VisualizerCanvas* visualizer() const { return viz_.get(); }
    InputController* input() const { return input_.get(); }
    Tutorial* tutorial() const { return tutorial_.get(); }
    PlayAlongControls& playAlong() const { return *playAlong_; }
    RecordingControls& recording() const { return *recording_; }
    VariantControls& variantControls() const { return *variants_; }
    MidiOutControls& midiOut() const { return *midiOut_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachInstrumentButtons();
    void attachOctaveControls();
    void attachControlBindings();
    Guitar* currentGuitar() const;
    QWidget* topWindow() const;
    void startSustainPoll();
    void addHeld(const std::string& note);
    // The display loop slows while the window is out of sight and nothing
    // held, played or replayed needs shaping every frame.
    bool framesCanWait() const;

    void resumeFrames();
    // Where the note event being handled was played.
    NoteOrigin noteOrigin() const;
    void removeHeld(const std::string& note);

    ui::Document doc_;
    AudioEngine& engine_;
    Scheduler& scheduler_;
    std::unique_ptr<Instrument> current_;
    std::unique_ptr<viz::VisualizerCanvas> viz_;
    std::unique_ptr<InputController> input_;
    StoredSettings& stored_;
    std::unique_ptr<ThemeSettings> themes_;
    std::unique_ptr<Tutorial> tutorial_;
    std::unique_ptr<PlayAlongControls> playAlong_;
    std::unique_ptr<RecordingControls> recording_;  // the looper and the export
    std::unique_ptr<VariantControls> variants_;
    std::unique_ptr<MidiOutControls> midiOut_;  // MIDI and OSC out
    std::unique_ptr<AudioOutputStatus> audioStatus_;
    std::string currentId_ = "harmonium";
    std::vector<std::string> held_;  // in insertion order
    // Notes whose press reached the instrument and whose release has not.
    std::set<std::string> soundingKeys_;
    std::function<bool()> sustainActive_;
    Scheduler::TimerId frameRequest_ = 0;
    Scheduler::TimerId slowFrame_ = 0;  // the next frame, while frames can wait
    Scheduler::TimerId sustainPoll_ = 0;
    Scheduler::TimerId hintTimer_ = 0;
};

}  // namespace lido
