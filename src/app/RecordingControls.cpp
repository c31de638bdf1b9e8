#include "app/RecordingControls.h"

#include <QActionGroup>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>

#include <cmath>

#include "app/InstrumentFactories.h"
#include "app/StoredSettings.h"
#include "audio/AudioEngine.h"
#include "record/ExportFiles.h"
#include "record/MidiFileWriter.h"
#include "ui/WidgetFactory.h"
#include "webaudio/BaseAudioContext.h"
#include "webaudio/nodes/DynamicsCompressorNode.h"

namespace lido {
namespace {

constexpr int kChipGap = 6;  // 0.35rem
constexpr double kExportTextMs = 2000;

QString seconds(int64_t ms) { return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1); }

struct FormatChoice {
    ExportFormat format;
    const char* label;
};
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
    askMidiPath = [this] {
        QWidget* parent = doc_.byId("export-btn").widget();
        return QFileDialog::getSaveFileName(parent ? parent->window() : nullptr, "Save Loops as MIDI File",
                                            exporter_.folder() + "/lidophone-loops.mid", "MIDI files (*.mid)");
    };
    exporter_.onFailure = [this](const AudioExporter::Result& result) {
        doc_.byId("export-btn").removeClass("exporting");
        holdStatus("EXPORT FAILED: " + result.failure, 0);
    };
}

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
    setExportFormat(exportFormatFromId(stored_.exportFormat().toStdString()));
    buildExportMenu();
    recoverLeftoverExports(exporter_.folder());
}

void RecordingControls::connectReplay() {
    looper_.onNoteOn = [this](const std::string& note, double velocity, const std::string& id) {
        auto it = looperInstruments_.find(id);
        if (it == looperInstruments_.end()) {
            const auto factory = instrumentFactories().find(id);
            if (factory == instrumentFactories().end()) return;
            it = looperInstruments_.emplace(id, factory->second(engine_, scheduler_)).first;
        }
        it->second->noteOn(note, velocity);
    };
    looper_.onNoteOff = [this](const std::string& note, const std::string& id) {
        const auto it = looperInstruments_.find(id);
        if (it != looperInstruments_.end()) it->second->noteOff(note);
    };
}

void RecordingControls::offer(LoopEvent::Type type, const std::string& note, double velocity, double expression) {
    looper_.recordEvent(type, note, velocity, expression);
}

void RecordingControls::holdStatus(const QString& text, double holdMs) {
    heldStatus_ = text;
    heldUntilMs_ = holdMs > 0 ? scheduler_.nowMs() + holdMs : 0;
    doc_.byId("transport-status").setText(text);
}

QString RecordingControls::idleReadout() const {
    const size_t n = looper_.tracks.size();
    if (n == 0) return "IDLE";
    return QString("%1 TRACK%2").arg(n).arg(n > 1 ? "S" : "");
}

void RecordingControls::renderFrame() {
    ui::Element status = doc_.byId("transport-status");
    if (status.exists()) {
        if (!heldStatus_.isEmpty() && heldUntilMs_ > 0 && scheduler_.nowMs() >= heldUntilMs_) heldStatus_.clear();
        QString text;
        switch (looper_.state) {
        case Looper::State::Recording:
            text = "REC " + seconds(static_cast<int64_t>(std::floor(scheduler_.nowMs())) - looper_.startTime) + "s";
            break;
        case Looper::State::Playing:
            text = "PLAY";
            doc_.byId("loop-time").setText(seconds(looper_.getPlaybackPosition()) + "/" +
                                           seconds(looper_.getLoopLength()) + "s");
            break;
        case Looper::State::Idle:
            text = idleReadout();
            doc_.byId("loop-time").setText(looper_.loopLength > 0 ? seconds(looper_.loopLength) + "s" : QString());
            break;
        }
        status.setText(heldStatus_.isEmpty() ? text : heldStatus_);
    }
    for (auto& [id, instrument] : looperInstruments_) instrument->update();
}

void RecordingControls::showPlaying() {
    doc_.byId("rec-btn").removeClass("recording");
    doc_.byId("play-btn").addClass("playing");
}

void RecordingControls::onRec() {
    if (heldUntilMs_ == 0) heldStatus_.clear();
    looper_.startRecording(currentInstrumentId_());
    doc_.byId("rec-btn").addClass("recording");
    doc_.byId("play-btn").removeClass("playing");
    renderTrackList();
}

void RecordingControls::onStop() {
    if (heldUntilMs_ == 0) heldStatus_.clear();
    if (looper_.state == Looper::State::Recording) {
        looper_.stopRecording();
        renderTrackList();
    } else if (looper_.state == Looper::State::Playing) {
        looper_.stopPlayback();
    }
    doc_.byId("rec-btn").removeClass("recording");
    doc_.byId("play-btn").removeClass("playing");
}

void RecordingControls::onPlay() {
    if (heldUntilMs_ == 0) heldStatus_.clear();
    if (looper_.tracks.empty()) return;
    looper_.startPlayback();
    showPlaying();
}

void RecordingControls::onClear() {
    if (heldUntilMs_ == 0) heldStatus_.clear();
    looper_.clearAll();
    for (auto& [id, instrument] : looperInstruments_) instrument->dispose();
    looperInstruments_.clear();
    doc_.byId("rec-btn").removeClass("recording");
    doc_.byId("play-btn").removeClass("playing");
    renderTrackList();
}

void RecordingControls::onExport() {
    ui::Element button = doc_.byId("export-btn");
    if (exporter_.isRecording()) {
        button.removeClass("exporting");
        holdStatus("SAVING...", 0);
        exporter_.stopAndDownload([this](const AudioExporter::Result& result) {
            holdStatus(result.failure.isEmpty() ? QString("EXPORTED") : "EXPORT FAILED: " + result.failure,
                       result.failure.isEmpty() ? kExportTextMs : 0);
            scheduler_.clearTimeout(exportedTimer_);
            exportedTimer_ = scheduler_.setTimeout(kExportTextMs, [this] {
                exportedTimer_ = 0;
                if (looper_.state == Looper::State::Idle && !exporter_.isRecording() && heldUntilMs_ > 0) {
                    heldStatus_.clear();
                    doc_.byId("transport-status").setText(idleReadout());
                }
            });
        });
        return;
    }
    if (!engine_.started || !engine_.ctx || !engine_.compressor) return;
    heldStatus_.clear();
    exporter_.startCapture(*engine_.ctx, *engine_.compressor);
    if (!exporter_.isRecording()) return;
    button.addClass("exporting");
    holdStatus("EXPORTING...", kExportTextMs);
    if (!looper_.tracks.empty() && looper_.state != Looper::State::Playing) {
        looper_.startPlayback();
        showPlaying();
    }
}

void RecordingControls::renderTrackList() {
    ui::Element list = doc_.byId("track-list");
    if (!list.exists()) return;
    list.clearChildren();
    for (size_t i = 0; i < looper_.tracks.size(); ++i) {
        const LoopTrack& track = looper_.tracks[i];
        const int index = static_cast<int>(i);
        QStringList classes{"track-chip"};
        if (looper_.state == Looper::State::Recording && index == looper_.recordingTrackIdx) classes << "recording";
        if (track.muted) classes << "muted";
        QFrame* chip = ui::makeFrame(nullptr, {}, classes);
        ui::Element(chip).setAttribute("data-track", QString::number(index));
        ui::makeRow(chip, kChipGap);
        ui::Element c(chip);
        c.appendChild(ui::makeLabel(chip, QString("%1: %2").arg(index + 1).arg(
                                              QString::fromStdString(track.instrument).left(4).toUpper())));
        c.appendChild(ui::makeLabel(chip, QString("%1n").arg(track.noteOnCount())));
        QPushButton* mute = ui::makeButton(chip, track.muted ? "UN" : "M", {}, {"track-mute"});
        mute->setToolTip("Mute/Unmute");
        QPushButton* remove = ui::makeButton(chip, "X", {}, {"track-delete"});
        remove->setToolTip("Delete");
        c.appendChild(mute);
        c.appendChild(remove);
        ui::Element(mute).onClick([this, c] {
            looper_.toggleMute(c.attribute("data-track").toInt());
            renderTrackList();
        });
        ui::Element(remove).onClick([this, c] {
            looper_.deleteTrack(c.attribute("data-track").toInt());
            renderTrackList();
        });
        list.appendChild(chip);
    }
}

void RecordingControls::setExportFormat(ExportFormat format) {
    exporter_.setFormat(format);
    if (!menu_) return;
    for (QAction* action : menu_->actions())
        if (action->isCheckable()) action->setChecked(action->data().toString() == exportFormatId(format));
}

void RecordingControls::buildExportMenu() {
    QWidget* button = doc_.byId("export-btn").widget();
    menu_ = std::make_unique<QMenu>();
    auto* group = new QActionGroup(menu_.get());
    for (const FormatChoice& choice : kFormats) {
        QAction* action = menu_->addAction(choice.label);
        action->setCheckable(true);
        action->setData(QString(exportFormatId(choice.format)));
        action->setChecked(choice.format == exporter_.format());
        group->addAction(action);
        QObject::connect(action, &QAction::triggered, menu_.get(), [this, format = choice.format] {
            setExportFormat(format);
            stored_.setExportFormat(exportFormatId(format));
        });
    }
    menu_->addSeparator();
    QAction* midi = menu_->addAction("Save Loops as MIDI File...");
    QObject::connect(midi, &QAction::triggered, menu_.get(), [this] {
        if (looper_.tracks.empty() || looper_.loopLength <= 0) {
            qInfo("There are no loops to save as MIDI yet.");
            return;
        }
        const QString path = askMidiPath ? askMidiPath() : QString();
        if (!path.isEmpty()) saveLoopsAsMidi(path);
    });
    if (!button) return;
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(button, &QWidget::customContextMenuRequested, menu_.get(),
                     [this, button](const QPoint& at) { menu_->popup(button->mapToGlobal(at)); });
}

bool RecordingControls::saveLoopsAsMidi(const QString& path) const {
    const std::vector<uint8_t> bytes = loopsToMidi(looper_.tracks, looper_.loopLength);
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
