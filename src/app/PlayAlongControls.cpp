#include "app/PlayAlongControls.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <cmath>

#include "app/AppController.h"
#include "audio/AudioEngine.h"
#include "audio/ExpressionMode.h"
#include "audio/Guitar.h"
#include "audio/GuitarEffects.h"
#include "play/SongCatalogue.h"
#include "ui/CanvasWidget.h"
#include "ui/MainWindow.h"

namespace lido {

namespace {

bool isMidiFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mid") || suffix == QLatin1String("midi") || suffix == QLatin1String("smf");
}

QString firstMidiFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && isMidiFile(url.toLocalFile())) return url.toLocalFile();
    return {};
}

}  // namespace

PlayAlongControls::PlayAlongControls(AppController& controller, ui::Document document, AudioEngine& engine,
                                     Scheduler& scheduler)
    : controller_(controller),
      doc_(document),
      engine_(engine),
      player_(
          scheduler,
          [this](const std::string& note, double velocity) {
              if (Instrument* i = controller_.currentInstrument()) i->noteOn(note, velocity);
          },
          [this](const std::string& note) {
              if (Instrument* i = controller_.currentInstrument()) i->noteOff(note);
          }) {}

PlayAlongControls::~PlayAlongControls() { player_.stop(); }

void PlayAlongControls::attach() {
    if (auto* window = qobject_cast<ui::MainWindow*>(doc_.root().widget())) {
        QPointer<ui::MainWindow> guarded(window);
        player_.setTheme([guarded](const QString& name) { return guarded ? guarded->styleVariable(name) : QString(); });
    }
    ui::Element select = doc_.byId("song-select");
    selectedValue_ = select.value();
    select.onChange([this, select] { onSongSelected(select.value()); });
    doc_.byId("song-start-btn").onClick([this] {
        if (player_.hasSong()) player_.start();
    });
    doc_.byId("song-stop-btn").onClick([this] { player_.stop(); });
    ui::Element mode = doc_.byId("song-input-mode");
    mode.onChange([this, mode] { player_.inputMode = mode.value().toStdString(); });
    doc_.byId("song-track").onChange([this] { onTrackSelected(); });

    if (QWidget* screen = doc_.root().widget()) {
        QWidget* window = screen->window();
        window->setAcceptDrops(true);
        window->installEventFilter(this);
    }
}

void PlayAlongControls::onSongSelected(const QString& value) {
    ui::Element select = doc_.byId("song-select");
    if (value == QLatin1String(kOpenFileValue)) {
        // Not a song: the selection stays where it was until a file is read.
        select.setValue(selectedValue_);
        chooseFileFromDialog();
        return;
    }
    selectedValue_ = value;
    player_.stop();
    if (const play::Song* song = play::findSong(value.toStdString())) {
        selectSong(*song, nullptr);
    } else if (Imported* imported = findImported(value)) {
        selectSong(imported->song.song, imported);
    } else {
        doc_.byId("song-controls").addClass("hidden");
    }
}

void PlayAlongControls::selectSong(const play::Song& song, const Imported* imported) {
    player_.load(song);
    doc_.byId("song-controls").removeClass("hidden");
    doc_.byId("song-info").setText(QString::fromStdString(song.artist) + " // " +
                                   QString::fromStdString(song.difficulty) + " // " +
                                   QString::number(std::lround(song.bpm)) + " BPM");
    ui::Element trackRow = doc_.byId("song-track-row");
    ui::Element track = doc_.byId("song-track");
    if (imported) {
        track.clearOptions();
        const auto& candidates = imported->song.candidates;
        for (size_t i = 0; i < candidates.size(); ++i)
            track.addOption(QString::number(i), QString::fromStdString(candidates[i].label));
        track.setValue(QString::number(imported->song.chosen));
        trackRow.removeClass("hidden");
    } else {
        trackRow.addClass("hidden");
    }
    // Imported songs keep the instrument and expression mode as they are.
    if (!song.instrument.empty()) controller_.switchInstrument(song.instrument);
    if (!song.expressionMode.empty()) {
        engine_.setExpressionMode(song.expressionMode);
        doc_.byId("expression-mode").setValue(QString::fromStdString(song.expressionMode));
    }
    auto* guitar = dynamic_cast<Guitar*>(controller_.currentInstrument());
    if (guitar && guitar->effects) {
        if (!song.amp.empty()) {
            guitar->effects->setAmp(song.amp);
            doc_.byId("amp-type").setValue(QString::fromStdString(song.amp));
        }
        if (!song.chorus.empty()) {
            guitar->effects->setChorus(song.chorus);
            doc_.byId("fx-chorus").setValue(QString::fromStdString(song.chorus));
        }
        if (!song.delay.empty()) {
            guitar->effects->setDelay(song.delay);
            doc_.byId("fx-delay").setValue(QString::fromStdString(song.delay));
        }
    }
    controller_.highlightPresets();
}

void PlayAlongControls::onTrackSelected() {
    Imported* imported = findImported(selectedValue_);
    if (!imported) return;
    bool ok = false;
    const int candidate = doc_.byId("song-track").value().toInt(&ok);
    if (!ok) return;
    play::ImportedSong again = play::importMidiSong(reinterpret_cast<const uint8_t*>(imported->bytes.constData()),
                                                    size_t(imported->bytes.size()),
                                                    imported->fileName.toStdString(), candidate);
    if (!again.ok()) return;
    again.song.id = imported->song.song.id;
    imported->song = std::move(again);
    player_.stop();
    selectSong(imported->song.song, imported);
}

void PlayAlongControls::chooseFileFromDialog() {
    QWidget* screen = doc_.root().widget();
    const QString path = QFileDialog::getOpenFileName(screen ? screen->window() : nullptr, tr("Open MIDI File"), {},
                                                      tr("MIDI files (*.mid *.midi *.smf);;All files (*)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty()) openMidiFile(path);
}

void PlayAlongControls::openMidiFile(const QString& path) {
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    auto refuse = [this, &fileName](const QString& reason) {
        doc_.byId("song-info").setText("CANNOT READ " + fileName + ": " + reason);
        doc_.byId("song-controls").removeClass("hidden");
        qWarning("Cannot read %s: %s", qPrintable(fileName), qPrintable(reason));
    };
    QFile file(path);
    if (!info.isFile()) return refuse(QStringLiteral("no such file"));
    if (info.size() > qint64(play::kMaxMidiFileBytes)) return refuse(QStringLiteral("larger than 16 MB"));
    if (!file.open(QIODevice::ReadOnly)) return refuse(file.errorString());
    auto entry = std::make_unique<Imported>();
    entry->fileName = fileName;
    entry->bytes = file.read(qint64(play::kMaxMidiFileBytes) + 1);
    entry->song = play::importMidiSong(reinterpret_cast<const uint8_t*>(entry->bytes.constData()),
                                       size_t(entry->bytes.size()), fileName.toStdString());
    if (!entry->song.ok()) return refuse(QString::fromStdString(entry->song.error));
    entry->value = QStringLiteral("file:%1").arg(++importCount_);
    entry->song.song.id = entry->value.toStdString();
    const QString value = entry->value;
    imported_.push_back(std::move(entry));
    rebuildSongOptions(value);
    onSongSelected(value);
}

void PlayAlongControls::rebuildSongOptions(const QString& selected) {
    ui::Element select = doc_.byId("song-select");
    // The catalogue's entries stay first and "Open MIDI File..." last; the
    // files read in this session go between them.
    QList<std::pair<QString, QString>> options;
    QString openText;
    for (int i = 0; i < select.optionCount(); ++i) {
        const QString value = select.optionValue(i);
        if (value == QLatin1String(kOpenFileValue)) openText = select.optionText(i);
        else if (!findImported(value)) options.append({value, select.optionText(i)});
    }
    for (const auto& entry : imported_) options.append({entry->value, entry->fileName});
    if (!openText.isEmpty()) options.append({QString::fromLatin1(kOpenFileValue), openText});
    select.clearOptions();
    for (const auto& [value, text] : options) select.addOption(value, text);
    select.setValue(selected);
}

PlayAlongControls::Imported* PlayAlongControls::findImported(const QString& value) {
    for (const auto& entry : imported_)
        if (entry->value == value) return entry.get();
    return nullptr;
}

void PlayAlongControls::renderFrame(double expression) {
    player_.setExpression(expression);
    player_.update();
    ui::Element highway = doc_.byId("highway-canvas");
    auto* canvas = highway.as<ui::CanvasWidget>();
    if (!canvas) return;
    if (player_.state == play::SongPlayer::State::Idle) {
        highway.addClass("inactive");
        return;
    }
    highway.removeClass("inactive");
    canvas->setDrawingSize(canvas->clientSize());
    player_.render(&canvas->image());
    canvas->update();
}

bool PlayAlongControls::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!firstMidiFile(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = firstMidiFile(drop->mimeData());
        if (!path.isEmpty()) {
            drop->acceptProposedAction();
            openMidiFile(path);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lido
