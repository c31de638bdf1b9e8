#pragma once

#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/NoteOutlet.h"
#include "app/OscControls.h"
#include "input/InputController.h"
#include "output/MidiOut.h"
#include "output/MidiOutPorts.h"
#include "time/Scheduler.h"
#include "ui/Document.h"

namespace lido {

class AudioEngine;
class StoredSettings;

// The lid as a controller for other programs: MIDI out and OSC out on
// screen. `midi-out` picks the port (`off`, `virtual` for Lidophone's own,
// or a program's or device's input, listed as they come and go),
// `midi-out-channel` the channel, `midi-out-control` what the expression is
// sent as and `midi-out-14bit` its fine form; a switch per source of notes;
// `local-sound` off leaves Lidophone silent, a controller only; `panic-btn`
// sends All Notes Off everywhere. Every setting is stored. No note is left
// on at the receiver when the port or the channel changes, LOCAL SOUND
// changes, STOP is pressed, the port goes away or Lidophone quits.
class MidiOutControls : public NoteOutlet {
public:
    using PortsFactory = std::function<std::unique_ptr<MidiOutPorts>()>;
    static constexpr double kPortPollMs = 1000;

    MidiOutControls(ui::Document document, AudioEngine& engine, Scheduler& scheduler, StoredSettings& stored,
                    PortsFactory makePorts = createSystemMidiOutPorts);
    ~MidiOutControls() override;
    MidiOutControls(const MidiOutControls&) = delete;
    MidiOutControls& operator=(const MidiOutControls&) = delete;

    // At start-up: restores the settings into the controls and binds them.
    void attach();
    // With audio: the expression, sustain and lid angle start to go out,
    // the chosen port opens, and the ports are looked at once a second.
    void start(InputController& input);

    void noteOn(NoteOrigin origin, const std::string& note, double velocity) override;
    void noteOff(const std::string& note) override;
    bool localSound() const override { return local_; }

    // Note-offs for what is on, sustain off and All Notes Off on the
    // channel (MIDI), note-offs (OSC).
    void releaseHeld();
    void panic();

    const MidiOut& midi() const { return midi_; }
    const OscControls& osc() const { return osc_; }
    MidiOutPorts* ports() const { return ports_.get(); }
    const std::string& chosenPort() const { return chosen_; }
    bool sourceOn(NoteOrigin origin) const { return sourcesOn_[static_cast<size_t>(origin)]; }

private:
    void restore();
    void choosePort(const std::string& value);
    void openChosen();
    void poll();
    void fillPortOptions();
    QString portLabel(const std::string& value) const;
    void setLocal(bool on);
    void setSource(NoteOrigin origin, bool on);
    void syncFineSwitch();
    MidiOut::Sink sink();

    ui::Document doc_;
    AudioEngine& engine_;
    Scheduler& scheduler_;
    StoredSettings& stored_;
    PortsFactory makePorts_;
    std::unique_ptr<MidiOutPorts> ports_;
    MidiOut midi_;
    OscControls osc_;
    std::string chosen_ = "off";
    std::vector<MidiOutPorts::Destination> shown_;  // with the chosen port while it is absent
    bool chosenAbsent_ = false;
    bool local_ = true;
    std::array<bool, 5> sourcesOn_{true, true, true, true, true};
    Scheduler::TimerId poll_ = 0;
    QPointer<InputController> input_;
};

}  // namespace lido
