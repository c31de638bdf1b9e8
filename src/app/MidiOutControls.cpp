/*
 * Binds the MIDI-out controls on screen to a MidiOut and an OscControls, and stores every setting.
 * attach restores the stored values and wires the handlers. start is called later with the input
 * controller: it routes expression, sustain and lid angle out, creates the ports, opens the chosen
 * one and polls every kPortPollMs. noteOn and noteOff pass notes on, filtered by per-source
 * switches. choosePort, poll and fillPortOptions share chosen_, shown_ and chosenAbsent_ to keep
 * the port list and the selection in step.
 */
#include "app/MidiOutControls.h"

#include <QStringList>
#include <QtGlobal>

#include <algorithm>

#include "app/StoredSettings.h"
#include "audio/AudioEngine.h"
#include "input/InputController.h"
#include "output/MidiBytes.h"

namespace lido {
namespace {

// Links each NoteOrigin to its on-screen switch and to its token in the stored comma-separated
// list of sources switched off.
struct SourceSwitch {
    NoteOrigin origin;
    const char* id;   // the switch on screen
    const char* key;  // in the stored list of sources switched off
};

// sourcesOn_ is indexed by the origin's enum value, not by position in this array.
constexpr SourceSwitch kSources[] = {
    {NoteOrigin::ComputerKeys, "midi-out-keys", "keys"},
    {NoteOrigin::OnScreenKeys, "midi-out-screen", "screen"},
    {NoteOrigin::MidiIn, "midi-out-midi-in", "midi-in"},
    {NoteOrigin::Looper, "midi-out-looper", "looper"},
    {NoteOrigin::Song, "midi-out-song", "song"},
};

QString onOff(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

void showSwitch(ui::Element toggle, bool on) {
    toggle.setChecked(on);
    toggle.toggleClass("active", on);
}

}  // namespace

MidiOutControls::MidiOutControls(ui::Document document, AudioEngine& engine, Scheduler& scheduler,
                                 StoredSettings& stored, PortsFactory makePorts)
    : doc_(document),
      engine_(engine),
      scheduler_(scheduler),
      stored_(stored),
      makePorts_(std::move(makePorts)),
      midi_(scheduler),
      osc_(document, scheduler, stored) {}

MidiOutControls::~MidiOutControls() {
    scheduler_.clearTimeout(poll_);
    // Clears the callbacks that capture this before the members go; input_ is a QPointer, so a
    // controller destroyed first is skipped.
    engine_.expressionWatcher = nullptr;
    if (input_) {
        input_->onSustainChange = nullptr;
        input_->onLidAngle = nullptr;
    }
    // Quitting: what is on at the receiver ends, and leaves before the port closes.
    midi_.connect(nullptr);
    if (ports_) ports_->close();
}

// restore runs first, so the controls show the stored values before any handler is bound.
void MidiOutControls::attach() {
    restore();
    ui::Element port = doc_.byId("midi-out");
    port.onChange([this, port] { choosePort(port.value().toStdString()); });
    ui::Element channel = doc_.byId("midi-out-channel");
    channel.onChange([this, channel] {
        // Stores midi_.channel() rather than the field text, so what is kept is what MidiOut
        // holds.
        midi_.setChannel(channel.value().toInt());
        stored_.store(StoredSettings::kMidiOutChannelKey, QString::number(midi_.channel()));
    });
    ui::Element control = doc_.byId("midi-out-control");
    control.onChange([this, control] {
        // An unparsable choice keeps the previous control; the stored id and the fine switch
        // follow the control in use.
        if (const auto c = parseExpressionControl(control.value().toStdString())) midi_.setControl(*c);
        stored_.store(StoredSettings::kMidiOutControlKey, QString::fromLatin1(expressionControlId(midi_.control())));
        syncFineSwitch();
    });
    doc_.byId("midi-out-14bit").onClick([this] {
        midi_.setFine(!midi_.fine());
        stored_.store(StoredSettings::kMidiOut14BitKey, onOff(midi_.fine()));
        syncFineSwitch();
    });
    doc_.byId("local-sound").onClick([this] { setLocal(!local_); });
    doc_.byId("panic-btn").onClick([this] { panic(); });
    for (const SourceSwitch& s : kSources)
        doc_.byId(s.id).onClick([this, origin = s.origin] { setSource(origin, !sourceOn(origin)); });
    // STOP, of the looper or of a song: nothing it leaves on stays on.
    doc_.byId("stop-btn").onClick([this] { releaseHeld(); });
    // The song stop button may not exist yet, so it is bound once it is built.
    doc_.whenBuilt("song-stop-btn", [this] { doc_.byId("song-stop-btn").onClick([this] { releaseHeld(); }); });
    osc_.attach();
}

// Keeps the defaults wherever a stored value is empty or unparsable, then pushes the results into
// the controls.
void MidiOutControls::restore() {
    const QString port = stored_.stored(StoredSettings::kMidiOutKey);
    if (!port.isEmpty()) chosen_ = port.toStdString();
    bool ok = false;
    const int channel = stored_.stored(StoredSettings::kMidiOutChannelKey).toInt(&ok);
    if (ok) midi_.setChannel(channel);
    if (const auto c = parseExpressionControl(stored_.stored(StoredSettings::kMidiOutControlKey).toStdString()))
        midi_.setControl(*c);
    midi_.setFine(stored_.stored(StoredSettings::kMidiOut14BitKey) == QLatin1String("1"));
    // Local sound defaults to on: anything but "0", empty included, counts as on.
    local_ = stored_.stored(StoredSettings::kLocalSoundKey) != QLatin1String("0");
    // For example, stored "looper,song" turns those two off; an empty value splits into one empty
    // token, which matches no key.
    const QStringList off = stored_.stored(StoredSettings::kMidiOutSourcesOffKey).split(QLatin1Char(','));
    for (const SourceSwitch& s : kSources) sourcesOn_[static_cast<size_t>(s.origin)] = !off.contains(QLatin1String(s.key));

    // ports_ is still null here, so the list comes from shown_, and a stored device port shows as
    // absent until start lists the real ports.
    fillPortOptions();
    doc_.byId("midi-out-channel").setValue(QString::number(midi_.channel()));
    doc_.byId("midi-out-control").setValue(QString::fromLatin1(expressionControlId(midi_.control())));
    syncFineSwitch();
    showSwitch(doc_.byId("local-sound"), local_);
    for (const SourceSwitch& s : kSources) showSwitch(doc_.byId(s.id), sourceOn(s.origin));
}

void MidiOutControls::start(InputController& input) {
    input_ = &input;
    engine_.expressionWatcher = [this](double expression) {
        midi_.setExpression(expression);
        if (osc_.sending()) osc_.expression(expression);
    };
    input.onSustainChange = [this](bool on) { midi_.setSustain(on); };
    input.onLidAngle = [this](double degrees) {
        if (osc_.sending()) osc_.lidAngle(degrees);
    };
    osc_.start();
    // With no factory, or a null result, there are no ports and no poll, but OSC still runs.
    if (makePorts_) ports_ = makePorts_();
    if (!ports_) return;
    fillPortOptions();
    openChosen();
    poll_ = scheduler_.setInterval(kPortPollMs, [this] { poll(); });
}

// ports_ is checked at each send, so bytes sent while there are no ports are dropped.
MidiOut::Sink MidiOutControls::sink() {
    return [this](const uint8_t* bytes, size_t size) {
        if (ports_) ports_->send(bytes, size);
    };
}

void MidiOutControls::choosePort(const std::string& value) {
    if (value == chosen_) return;
    chosen_ = value.empty() ? "off" : value;
    stored_.store(StoredSettings::kMidiOutKey, QString::fromStdString(chosen_));
    // The notes left on the old port end there, and leave, before it closes.
    midi_.connect(nullptr);
    if (ports_) ports_->close();
    openChosen();
    fillPortOptions();
}

// On failure MidiOut stays disconnected, but chosen_ is kept in the selector and in storage.
void MidiOutControls::openChosen() {
    if (!ports_) return;
    if (chosen_ == "off") {
        qInfo("MIDI out: off");
        return;
    }
    std::string error;
    const QString label = portLabel(chosen_);
    if (ports_->open(chosen_, error)) {
        midi_.connect(sink());
        qInfo("MIDI out: sending to %s", qPrintable(label));
    } else {
        qWarning("MIDI out: %s cannot be opened now (%s); it will be used when it is there", qPrintable(label),
                 error.c_str());
    }
}

// The poll timer exists only when ports_ does, so ports_ is not null here.
void MidiOutControls::poll() {
    switch (ports_->check()) {
    case MidiOutPorts::Change::Lost:
        midi_.lose();
        qWarning("MIDI out: %s went away; it will be used again when it is back", qPrintable(portLabel(chosen_)));
        break;
    case MidiOutPorts::Change::Returned:
        // It may have kept notes from before it went: they end first.
        midi_.resume(sink());
        qInfo("MIDI out: sending to %s", qPrintable(portLabel(chosen_)));
        break;
    case MidiOutPorts::Change::None:
        break;
    }
    // Refilled on every tick, so ports that appear or vanish show within kPortPollMs.
    fillPortOptions();
}

// Tries the virtual port's fixed name, then the label last listed for the value, then the text
// after the first colon: an unlisted "12:Synth" gives "Synth".
QString MidiOutControls::portLabel(const std::string& value) const {
    if (value == MidiOutPorts::kVirtual) return QStringLiteral("Lidophone");
    for (const auto& d : shown_)
        if (d.value == value) return QString::fromStdString(d.label);
    const size_t colon = value.find(':');
    return QString::fromStdString(colon == std::string::npos ? value : value.substr(colon + 1));
}

void MidiOutControls::fillPortOptions() {
    std::vector<MidiOutPorts::Destination> present = ports_ ? ports_->destinations() : shown_;
    const bool chosenIsPort = chosen_ != "off" && chosen_ != MidiOutPorts::kVirtual;
    const bool chosenPresent = std::any_of(present.begin(), present.end(), [&](const auto& d) { return d.value == chosen_; });
    // A chosen port that is not there stays in the list, marked, until it returns.
    const bool absent = chosenIsPort && !chosenPresent;
    if (absent) present.push_back({chosen_, portLabel(chosen_).toStdString()});
    ui::Element selector = doc_.byId("midi-out");
    // Rebuilds only when something changed or the selector is empty; otherwise it just reselects
    // chosen_.
    if (present == shown_ && absent == chosenAbsent_ && selector.optionCount() > 0) {
        selector.setValue(QString::fromStdString(chosen_));
        return;
    }
    shown_ = present;
    chosenAbsent_ = absent;
    selector.clearOptions();
    selector.addOption(QStringLiteral("off"), QStringLiteral("Off"));
    selector.addOption(QString::fromLatin1(MidiOutPorts::kVirtual), QStringLiteral("Lidophone"),
                       QStringLiteral("A MIDI port of Lidophone's own: connect it to a synth or a DAW's input"));
    for (const auto& d : shown_) {
        const bool marked = absent && d.value == chosen_;
        selector.addOption(QString::fromStdString(d.value),
                           QString::fromStdString(d.label) + (marked ? QStringLiteral(" (absent)") : QString()));
    }
    selector.setValue(QString::fromStdString(chosen_));
}

// Drops notes from a switched-off source and names that midiNumberOfNote rejects; sends every
// other note to MIDI and OSC alike.
void MidiOutControls::noteOn(NoteOrigin origin, const std::string& note, double velocity) {
    if (!sourceOn(origin)) return;
    const std::optional<int> number = midiNumberOfNote(note);
    if (!number) return;
    midi_.noteOn(*number, velocity);
    osc_.noteOn(note, *number, velocity);
}

// Not filtered by source, so a note begun before its source was switched off still ends.
void MidiOutControls::noteOff(const std::string& note) {
    const std::optional<int> number = midiNumberOfNote(note);
    if (!number) return;
    midi_.noteOff(*number);
    osc_.noteOff(note, *number);
}

void MidiOutControls::releaseHeld() {
    midi_.releaseHeld();
    osc_.releaseNotes();
}

void MidiOutControls::panic() {
    midi_.panic();
    osc_.releaseNotes();
}

// Always redraws the switch, but stores, releases held notes and logs only on a real change.
void MidiOutControls::setLocal(bool on) {
    showSwitch(doc_.byId("local-sound"), on);
    if (on == local_) return;
    local_ = on;
    stored_.store(StoredSettings::kLocalSoundKey, onOff(on));
    releaseHeld();
    qInfo("%s", on ? "LOCAL SOUND on" : "LOCAL SOUND off: notes and the lid go only out");
}

// Rebuilds the whole off list in kSources order, for example "looper,song" when both are off.
void MidiOutControls::setSource(NoteOrigin origin, bool on) {
    sourcesOn_[static_cast<size_t>(origin)] = on;
    QStringList off;
    for (const SourceSwitch& s : kSources) {
        if (s.origin == origin) showSwitch(doc_.byId(s.id), on);
        if (!sourceOn(s.origin)) off.append(QLatin1String(s.key));
    }
    stored_.store(StoredSettings::kMidiOutSourcesOffKey, off.join(QLatin1Char(',')));
}

void MidiOutControls::syncFineSwitch() {
    ui::Element fine = doc_.byId("midi-out-14bit");
    showSwitch(fine, midi_.fine());
    // CC 74 and the pressure have no 14-bit form.
    fine.setEnabled(hasFineForm(midi_.control()));
}

}  // namespace lido
