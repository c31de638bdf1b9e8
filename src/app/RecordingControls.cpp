/*
 * Drives the looper and the audio exporter from the transport buttons, and mirrors their state in
 * `transport-status`, `loop-time`, the REC and PLAY classes and the track chips. Each button
 * handler changes the looper, then re-syncs the button classes and, where tracks change, rebuilds
 * the chip list. renderFrame runs every display frame to write the readouts and to update the
 * replay instruments. Export messages are held over the looper readout through heldStatus_ and
 * heldUntilMs_, which the handlers, renderFrame and an export timer all read and clear. Replay
 * instruments are kept per instrument id and built on first use.
 */
#include "app/RecordingControls.h"

#include "app/NoteOutlet.h"

#include <QActionGroup>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QUrl>

#include <cmath>

#include "app/InstrumentFactories.h"
#include "app/StoredSettings.h"
#include "audio/AudioEngine.h"
#include "record/ExportFiles.h"
#include "record/MidiFileWriter.h"
#include "ui/TrackChip.h"
#include "ui/WidgetFactory.h"
#include "webaudio/BaseAudioContext.h"
#include "webaudio/nodes/DynamicsCompressorNode.h"

namespace lido {
namespace {

// How long the exporting, empty-export and no-loops notices stay over the looper readout.
constexpr double kExportTextMs = 2000;
// Long enough to read the file's name and click it.
constexpr double kExportedTextMs = 8000;

// Milliseconds as seconds with one decimal: 2340 gives "2.3".
QString seconds(int64_t ms) { return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1); }

struct FormatChoice {
    ExportFormat format;
    const char* label;
};
// The EXPORT menu's format entries in menu order; the first label also heads the group.
constexpr FormatChoice kFormats[] = {
    {ExportFormat::WebmOpus, "Export format: WebM (Opus)"},
    {ExportFormat::Flac, "FLAC"},
    {ExportFormat::Wav, "WAV"},
};

}  // namespace

RecordingControls::RecordingControls(ui::Document document, AudioEngine& engine, Scheduler& scheduler,
                                     StoredSettings& stored, std::function<std::string()> currentInstrumentId)
    : doc_(document),
      engine_(engine),
      scheduler_(scheduler),
      stored_(stored),
      currentInstrumentId_(std::move(currentInstrumentId)),
      looper_(scheduler),
      exporter_(scheduler) {
    // The default save dialog is parented to the export button's window when that button exists,
    // and it starts in the exporter's folder.
    askMidiPath = [this] {
        QWidget* parent = doc_.byId("export-btn").widget();
        return QFileDialog::getSaveFileName(parent ? parent->window() : nullptr, "Save Loops as MIDI File",
                                            exporter_.folder() + "/lidophone-loops.mid", "MIDI files (*.mid)");
    };
    // A failure the exporter reports on its own unlights the button and holds its text until the
    // next transport press, because failures are held with 0.
    exporter_.onFailure = [this](const AudioExporter::Result& result) {
        doc_.byId("export-btn").removeClass("exporting");
        showExportResult(result);
    };
    // Replaceable like askMidiPath; returns whether the desktop could open the folder.
    openFolder = [](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
}

// The export timer and replay both call back into this object, so both are stopped before the
// instruments are disposed.
RecordingControls::~RecordingControls() {
    scheduler_.clearTimeout(exportedTimer_);
    looper_.stopPlayback();
    for (auto& [id, instrument] : looperInstruments_) instrument->dispose();
}

void RecordingControls::attach() {
    doc_.byId("rec-btn").onClick([this] { onRec(); });
    doc_.byId("stop-btn").onClick([this] { onStop(); });
    doc_.byId("play-btn").onClick([this] { onPlay(); });
    doc_.byId("clear-btn").onClick([this] { onClear(); });
    doc_.byId("export-btn").onClick([this] { onExport(); });
    doc_.byId("transport-status").onClick([this] { onStatusClicked(); });
    // menu_ does not exist yet here, so this only sets the exporter; buildExportMenu then checks
    // the matching entry from exporter_.format().
    setExportFormat(exportFormatFromId(stored_.exportFormat().toStdString()));
    buildExportMenu();
    recoverLeftoverExports(exporter_.folder());
}

void RecordingControls::connectReplay() {
    // Each replayed note goes to the outlet first; when there is an outlet whose local sound is
    // off, the looper's instruments stay silent.
    looper_.onNoteOn = [this](const std::string& note, double velocity, const std::string& id) {
        if (outlet_) outlet_->noteOn(NoteOrigin::Looper, note, velocity);
        if (outlet_ && !outlet_->localSound()) return;
        // The instrument for a track's id is built from its factory on first use and reused after
        // that; an id with no factory drops the note.
        auto it = looperInstruments_.find(id);
        if (it == looperInstruments_.end()) {
            const auto factory = instrumentFactories().find(id);
            if (factory == instrumentFactories().end()) return;
            it = looperInstruments_.emplace(id, factory->second(engine_, scheduler_)).first;
        }
        it->second->noteOn(note, velocity);
    };
    // A note-off never builds an instrument, so an id that has not sounded is ignored.
    looper_.onNoteOff = [this](const std::string& note, const std::string& id) {
        if (outlet_) outlet_->noteOff(note);
        const auto it = looperInstruments_.find(id);
        if (it != looperInstruments_.end()) it->second->noteOff(note);
    };
}

void RecordingControls::offer(LoopEvent::Type type, const std::string& note, double velocity, double expression) {
    // Whether the event is kept is decided by the looper.
    looper_.recordEvent(type, note, velocity, expression);
}

void RecordingControls::holdStatus(const QString& text, double holdMs) {
    heldStatus_ = text;
    // A positive hold sets an absolute deadline: a hold of 2000 ms set at 10000 ms ends at 12000
    // ms. Zero or less gives 0, which holds until a transport press.
    heldUntilMs_ = holdMs > 0 ? scheduler_.nowMs() + holdMs : 0;
    doc_.byId("transport-status").setText(text);
    // Every new hold drops the clickable file link, so a caller that names a file must set the
    // link again afterwards.
    showExportedFile({});
}

// While the status names a saved export, a click on it opens its folder.
void RecordingControls::showExportedFile(const QString& path) {
    exportedPath_ = path;
    QWidget* status = doc_.byId("transport-status").widget();
    if (!status) return;
    if (path.isEmpty()) {
        status->unsetCursor();
        status->setToolTip({});
        return;
    }
    status->setCursor(Qt::PointingHandCursor);
    status->setToolTip(QString("%1\nClick to open its folder").arg(path));
}

void RecordingControls::onStatusClicked() {
    // The click opens the folder only while the held status still names a saved file and
    // openFolder is set.
    if (exportedPath_.isEmpty() || heldStatus_.isEmpty() || !openFolder) return;
    const QString folder = QFileInfo(exportedPath_).absolutePath();
    if (!openFolder(folder)) qWarning("The folder %s could not be opened here.", qPrintable(folder));
}

void RecordingControls::showExportResult(const AudioExporter::Result& result) {
    if (!result.failure.isEmpty()) {
        // Failures are held with 0, so they stay until the next transport press.
        holdStatus("EXPORT FAILED: " + result.failure + (result.nothingSaved ? ", NOTHING SAVED" : ""), 0);
        return;
    }
    if (result.nothingSaved) {
        holdStatus("EXPORT EMPTY: NOTHING SAVED", kExportTextMs);
        return;
    }
    holdStatus("EXPORTED " + QFileInfo(result.path).fileName(), kExportedTextMs);
    // Must follow holdStatus, which has just cleared the link.
    showExportedFile(result.path);
}

// REC and PLAY are lit as the looper is: a take that ended because its
// track went, or a PLAY the first take cannot answer yet, shows as it is.
void RecordingControls::syncTransportButtons() {
    doc_.byId("rec-btn").toggleClass("recording", looper_.state == Looper::State::Recording);
    doc_.byId("play-btn").toggleClass("playing", looper_.state == Looper::State::Playing);
}

QString RecordingControls::idleReadout() const {
    // One track reads "1 TRACK"; three read "3 TRACKS".
    const size_t n = looper_.tracks.size();
    if (n == 0) return "IDLE";
    return QString("%1 TRACK%2").arg(n).arg(n > 1 ? "S" : "");
}

void RecordingControls::renderFrame() {
    ui::Element status = doc_.byId("transport-status");
    if (status.exists()) {
        // Only timed holds expire here, and the file link goes together with the text.
        if (!heldStatus_.isEmpty() && heldUntilMs_ > 0 && scheduler_.nowMs() >= heldUntilMs_) {
            heldStatus_.clear();
            if (!exportedPath_.isEmpty()) showExportedFile({});
        }
        QString text;
        switch (looper_.state) {
        case Looper::State::Recording:
            // Take time is measured from the floored clock: a clock of 5230.7 with startTime 3000
            // gives 2230, shown as "REC 2.2s".
            text = "REC " + seconds(static_cast<int64_t>(std::floor(scheduler_.nowMs())) - looper_.startTime) + "s";
            break;
        case Looper::State::Playing:
            text = "PLAY";
            doc_.byId("loop-time").setText(seconds(looper_.getPlaybackPosition()) + "/" +
                                           seconds(looper_.getLoopLength()) + "s");
            break;
        case Looper::State::Idle:
            text = idleReadout();
            // Blank until a loop length exists.
            doc_.byId("loop-time").setText(looper_.loopLength > 0 ? seconds(looper_.loopLength) + "s" : QString());
            break;
        }
        // A held export text takes the place of the looper's readout.
        status.setText(heldStatus_.isEmpty() ? text : heldStatus_);
    }
    // The instruments update every frame, even when the status element is absent.
    for (auto& [id, instrument] : looperInstruments_) instrument->update();
}

void RecordingControls::onRec() {
    // A press ends only an untimed hold; a timed hold runs to its deadline.
    if (heldUntilMs_ == 0) heldStatus_.clear();
    looper_.startRecording(currentInstrumentId_());
    syncTransportButtons();
    renderTrackList();
}

void RecordingControls::onStop() {
    if (heldUntilMs_ == 0) heldStatus_.clear();
    // Stopping a take closes its track, so the chips are rebuilt; stopping replay leaves the
    // tracks as they are.
    if (looper_.state == Looper::State::Recording) {
        looper_.stopRecording();
        renderTrackList();
    } else if (looper_.state == Looper::State::Playing) {
        looper_.stopPlayback();
    }
    syncTransportButtons();
}

// During the first take there is no loop to play yet: the take goes on, and
// REC stays lit.
void RecordingControls::onPlay() {
    if (heldUntilMs_ == 0) heldStatus_.clear();
    if (looper_.tracks.empty()) return;
    looper_.startPlayback();
    syncTransportButtons();
}

void RecordingControls::onClear() {
    if (heldUntilMs_ == 0) heldStatus_.clear();
    looper_.clearAll();
    // The instruments are disposed and dropped, so the next replay builds new ones from their
    // factories.
    for (auto& [id, instrument] : looperInstruments_) instrument->dispose();
    looperInstruments_.clear();
    syncTransportButtons();
    renderTrackList();
}

void RecordingControls::onExport() {
    ui::Element button = doc_.byId("export-btn");
    // A press while the last export is being saved waits for that to end.
    if (exporter_.isStopping()) return;
    // A second press during a capture ends it and saves it; SAVING... is held until the result
    // replaces it.
    if (exporter_.isRecording()) {
        button.removeClass("exporting");
        holdStatus("SAVING...", 0);
        exporter_.stopAndDownload([this](const AudioExporter::Result& result) {
            showExportResult(result);
            // Only one pending timer is kept, so an earlier one is cancelled first.
            scheduler_.clearTimeout(exportedTimer_);
            // A failure's text is untimed, so no timer is set for it.
            if (!result.failure.isEmpty()) return;
            // The delay is what remains of the hold that showExportResult has just set, for
            // example 8000 ms for a saved file. When the timer fires, the idle readout returns
            // only if the looper is idle, no new capture runs and the hold is still timed.
            exportedTimer_ = scheduler_.setTimeout(heldUntilMs_ - scheduler_.nowMs(), [this] {
                exportedTimer_ = 0;
                if (looper_.state == Looper::State::Idle && !exporter_.isRecording() && heldUntilMs_ > 0) {
                    heldStatus_.clear();
                    showExportedFile({});
                    doc_.byId("transport-status").setText(idleReadout());
                }
            });
        });
        return;
    }
    // A press before audio has started, or without a context or a compressor, does nothing.
    if (!engine_.started || !engine_.ctx || !engine_.compressor) return;
    // Any earlier held text, timed or not, is dropped.
    heldStatus_.clear();
    exporter_.startCapture(*engine_.ctx, *engine_.compressor);
    // When the capture did not start, the button stays unlit and no status is shown.
    if (!exporter_.isRecording()) return;
    button.addClass("exporting");
    holdStatus("EXPORTING...", kExportTextMs);
    // Existing tracks start replaying unless they are already playing.
    if (!looper_.tracks.empty() && looper_.state != Looper::State::Playing) looper_.startPlayback();
    syncTransportButtons();
}

void RecordingControls::renderTrackList() {
    ui::Element list = doc_.byId("track-list");
    if (!list.exists()) return;
    // The list is rebuilt from scratch on every call.
    list.clearChildren();
    for (size_t i = 0; i < looper_.tracks.size(); ++i) {
        const LoopTrack& track = looper_.tracks[i];
        const int index = static_cast<int>(i);
        // Each chip's label is the first four characters of its instrument id in capitals, and
        // only the track being recorded during a take is flagged.
        const ui::TrackChip made = ui::makeTrackChip(
            {index, QString::fromStdString(track.instrument).left(4).toUpper(), track.noteOnCount(),
             looper_.state == Looper::State::Recording && index == looper_.recordingTrackIdx, track.muted});
        ui::Element chip(made.chip);
        // Mute and delete read the chip's data-track attribute when clicked, rather than keeping
        // the loop's index.
        ui::Element(made.mute).onClick([this, chip] {
            looper_.toggleMute(chip.attribute("data-track").toInt());
            renderTrackList();
        });
        ui::Element(made.remove).onClick([this, chip] {
            looper_.deleteTrack(chip.attribute("data-track").toInt());
            // Deleting the track being recorded can end the take, so REC and PLAY are re-synced.
            syncTransportButtons();
            renderTrackList();
        });
        list.appendChild(made.chip);
    }
}

void RecordingControls::setExportFormat(ExportFormat format) {
    exporter_.setFormat(format);
    if (!menu_) return;
    // The entry whose data holds the format's id is checked; the MIDI entry is not checkable and
    // is skipped.
    for (QAction* action : menu_->actions())
        if (action->isCheckable()) action->setChecked(action->data().toString() == exportFormatId(format));
}

void RecordingControls::buildExportMenu() {
    QWidget* button = doc_.byId("export-btn").widget();
    // The menu has no parent and menu_ owns it; every connection uses the menu as its context, so
    // the connections end with it.
    menu_ = std::make_unique<QMenu>();
    // The group makes the format entries exclusive.
    auto* group = new QActionGroup(menu_.get());
    for (const FormatChoice& choice : kFormats) {
        QAction* action = menu_->addAction(choice.label);
        action->setCheckable(true);
        action->setData(QString(exportFormatId(choice.format)));
        action->setChecked(choice.format == exporter_.format());
        group->addAction(action);
        QObject::connect(action, &QAction::triggered, menu_.get(), [this, format = choice.format] {
            setExportFormat(format);
            // A picked format is also stored for the next run.
            stored_.setExportFormat(exportFormatId(format));
        });
    }
    menu_->addSeparator();
    QAction* midi = menu_->addAction("Save Loops as MIDI File...");
    QObject::connect(midi, &QAction::triggered, menu_.get(), [this] {
        // With no tracks or no loop length there is nothing to write, and no dialog opens.
        if (looper_.tracks.empty() || looper_.loopLength <= 0) {
            qInfo("There are no loops to save as MIDI yet.");
            holdStatus("NO LOOPS TO SAVE", kExportTextMs);
            return;
        }
        // An empty path, from a cancelled dialog or a missing askMidiPath, saves nothing.
        const QString path = askMidiPath ? askMidiPath() : QString();
        if (!path.isEmpty()) saveLoopsAsMidi(path);
    });
    if (!button) return;
    // The menu opens on a context-menu request over the button, at the pointer's position.
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(button, &QWidget::customContextMenuRequested, menu_.get(),
                     [this, button](const QPoint& at) { menu_->popup(button->mapToGlobal(at)); });
}

bool RecordingControls::saveLoopsAsMidi(const QString& path) const {
    const std::vector<uint8_t> bytes = loopsToMidi(looper_.tracks, looper_.loopLength);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves any earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        qWarning("The loops could not be saved to %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    qInfo("Loops saved as MIDI: %s", qPrintable(path));
    return true;
}

}  // namespace lido
