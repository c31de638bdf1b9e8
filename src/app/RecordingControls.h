#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "audio/Instrument.h"
#include "record/AudioExporter.h"
#include "record/Looper.h"
#include "time/Scheduler.h"
#include "ui/Document.h"

class QMenu;

namespace lido {

class AudioEngine;
class NoteOutlet;
class StoredSettings;

// The looper and the audio export on screen: the transport buttons, the
// track chips, the transport readouts, the instruments that replay the
// loop, and the EXPORT button's menu of formats and the MIDI save.
class RecordingControls {
public:
    RecordingControls(ui::Document document, AudioEngine& engine, Scheduler& scheduler, StoredSettings& stored,
                      std::function<std::string()> currentInstrumentId);
    ~RecordingControls();
    RecordingControls(const RecordingControls&) = delete;
    RecordingControls& operator=(const RecordingControls&) = delete;

    // At start-up: wires the buttons and the menu, restores the export
    // format and renames exports left behind by a killed run.
    void attach();
    // When audio has started: replay goes to the looper's own instruments.
    void connectReplay();
    // The replayed notes go out here too; the looper's instruments play
    // them only while it has local sound.
    void setNoteOutlet(NoteOutlet* outlet) { outlet_ = outlet; }
    // A live note event, kept while a take runs.
    void offer(LoopEvent::Type type, const std::string& note, double velocity, double expression);
    // The display loop's share: transport readouts and replay instruments.
    void renderFrame();
    void renderTrackList();
    bool saveLoopsAsMidi(const QString& path) const;

    Looper& looper() { return looper_; }
    AudioExporter& exporter() { return exporter_; }
    const std::map<std::string, std::unique_ptr<Instrument>>& looperInstruments() const { return looperInstruments_; }
    QMenu* exportMenu() const { return menu_.get(); }
    // Asks where to save the loops as MIDI; a file dialog unless replaced.
    std::function<QString()> askMidiPath;
    // Shows a folder in the desktop's file manager; false where it cannot.
    std::function<bool(const QString& folder)> openFolder;

private:
    void onRec();
    void onStop();
    void onPlay();
    void onClear();
    void onExport();
    void buildExportMenu();
    void setExportFormat(ExportFormat format);
    QString idleReadout() const;
    // Export texts stay in `transport-status` over the looper's readout:
    // for holdMs, or until the next transport press when holdMs is 0.
    void holdStatus(const QString& text, double holdMs);
    void showExportResult(const AudioExporter::Result& result);
    void showExportedFile(const QString& path);
    void onStatusClicked();
    void syncTransportButtons();

    ui::Document doc_;
    AudioEngine& engine_;
    Scheduler& scheduler_;
    StoredSettings& stored_;
    std::function<std::string()> currentInstrumentId_;
    NoteOutlet* outlet_ = nullptr;
    Looper looper_;
    AudioExporter exporter_;
    std::map<std::string, std::unique_ptr<Instrument>> looperInstruments_;
    std::unique_ptr<QMenu> menu_;
    QString heldStatus_;
    QString exportedPath_;  // the export the status names, while it does
    double heldUntilMs_ = 0;  // 0: until the next transport press
    Scheduler::TimerId exportedTimer_ = 0;
};

}  // namespace lido
