/*
 * Runs the song side of the play-along game: it wires the song selector and its controls, loads
 * catalogue songs straight into the SongPlayer, and reads MIDI files through SongFileLoader,
 * polling the job on a scheduler interval until it finishes. A running read lives in pending_, and
 * each new choice cancels it first. finishLoad either restores the earlier selector value and
 * shows an error, or records the file in imported_ (one entry per canonical path), rebuilds the
 * selector and hands the prepared song to the player. showSong then applies the song's sound
 * settings and passes its best-scores key to PracticeControls. renderFrame, called each display
 * frame, steps the player and draws the highway.
 */
#include "app/PlayAlongControls.h"

#include "app/NoteOutlet.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>

#include <cmath>

#include <malloc.h>

#include "app/AppController.h"
#include "app/PracticeControls.h"
#include "app/StoredSettings.h"
#include "app/VariantControls.h"
#include "audio/AudioEngine.h"
#include "audio/ExpressionMode.h"
#include "audio/Guitar.h"
#include "audio/GuitarEffects.h"
#include "play/SongCatalogue.h"
#include "ui/CanvasWidget.h"
#include "ui/MainWindow.h"
#include "ui/ScreenVisibility.h"

namespace lido {

namespace {

// Matches by suffix only and ignores case, so "Song.MID" counts, while a MIDI file with any other
// suffix does not.
bool isMidiFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mid") || suffix == QLatin1String("midi") || suffix == QLatin1String("smf");
}

// Returns the first local URL with a MIDI suffix, or an empty string when there is none;
// eventFilter reads an empty result as "not our drag".
QString firstMidiFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && isMidiFile(url.toLocalFile())) return url.toLocalFile();
    return {};
}

}  // namespace

PlayAlongControls::PlayAlongControls(AppController& controller, ui::Document document, AudioEngine& engine,
                                     Scheduler& scheduler, StoredSettings& stored)
    : controller_(controller),
      doc_(document),
      engine_(engine),
      player_(
          scheduler,
          [this](const std::string& note, double velocity) {
              // Song notes go to the outlet first; when an outlet exists without local sound the
              // instrument stays silent, and with no outlet the instrument always plays.
              if (outlet_) outlet_->noteOn(NoteOrigin::Song, note, velocity);
              if (outlet_ && !outlet_->localSound()) return;
              if (Instrument* i = controller_.currentInstrument()) i->noteOn(note, velocity);
          },
          [this](const std::string& note) {
              // Note-offs go to both the outlet and the instrument, whatever localSound says.
              if (outlet_) outlet_->noteOff(note);
              if (Instrument* i = controller_.currentInstrument()) i->noteOff(note);
          }),
      scheduler_(scheduler),
      stored_(stored),
      practice_(std::make_unique<PracticeControls>(document, engine, scheduler, player_,
                                                   [this] { return controller_.variantControls().soundFontPath(); })) {}

// The load is cancelled before the player stops, and PracticeControls, which was handed player_,
// is released before the remaining members.
PlayAlongControls::~PlayAlongControls() {
    cancelLoad();
    player_.stop();
    practice_.reset();
}

void PlayAlongControls::attach() {
    // The theme lookup goes through a QPointer, so once the main window is gone it yields empty
    // strings instead of reaching a deleted widget.
    if (auto* window = qobject_cast<ui::MainWindow*>(doc_.root().widget())) {
        QPointer<ui::MainWindow> guarded(window);
        player_.setTheme([guarded](const QString& name) { return guarded ? guarded->styleVariable(name) : QString(); });
    }
    ui::Element select = doc_.byId("song-select");
    // Remembers the starting selection so that choosing the open-file entry can put it back.
    selectedValue_ = select.value();
    select.onChange([this, select] { onSongSelected(select.value()); });
    // The song's controls are built when a song first needs them.
    doc_.whenBuilt("song-controls", [this] {
        doc_.byId("song-start-btn").onClick([this] {
            // While a file is read the loaded song is on its way out.
            if (player_.hasSong() && !pending_) player_.start();
        });
        doc_.byId("song-stop-btn").onClick([this] { player_.stop(); });
        ui::Element mode = doc_.byId("song-input-mode");
        // The input mode is written straight into the player as the control's text.
        mode.onChange([this, mode] { player_.inputMode = mode.value().toStdString(); });
        doc_.byId("song-track").onChange([this] { onTrackSelected(); });
    });
    practice_->attach();
    practice_->useBestScoresFile(stored_.bestScoresPath());
    practice_->onTempoShown([this] { showSongInfo(); });

    // Drops are caught on the top-level window by eventFilter, which takes only drags that carry a
    // local MIDI file.
    if (QWidget* screen = doc_.root().widget()) {
        QWidget* window = screen->window();
        window->setAcceptDrops(true);
        window->installEventFilter(this);
    }
    // The panels the song controls sit in: when they change size (the
    // highway opens, the window is made smaller) the controls come back
    // into view.
    if (QWidget* songSelect = doc_.byId("song-select").widget())
        for (QWidget* w = songSelect->parentWidget(); w; w = w->parentWidget())
            if (auto* panel = qobject_cast<QScrollArea*>(w)) {
                // Both the viewport and the content widget of every QScrollArea among the
                // ancestors are watched, not only the nearest one, so a resize of any of them
                // brings the controls back.
                panel->viewport()->installEventFilter(this);
                if (panel->widget()) panel->widget()->installEventFilter(this);
                watchedPanels_.append(panel->viewport());
                if (panel->widget()) watchedPanels_.append(panel->widget());
            }
}

void PlayAlongControls::bringControlsIntoView() {
    // byIdIfBuilt avoids building the controls just to scroll them; when they do not exist yet or
    // are hidden there is nothing to show.
    const ui::Element controls = doc_.byIdIfBuilt("song-controls");
    if (!controls.exists() || controls.hasClass("hidden")) return;
    // From the information line up to the song's selector, which comes last:
    // START and STOP lie just under it, and an imported song's band, which
    // may be a long list of parts, stays below.
    doc_.byId("song-controls").scrollIntoView();
    doc_.byId("song-info").scrollIntoView();
    doc_.byId("song-start-btn").scrollIntoView();
    doc_.byId("song-select").closest("control-group").scrollIntoView();
}

void PlayAlongControls::bringControlsIntoViewSoon() {
    // After the layout has taken in what just changed.
    QMetaObject::invokeMethod(this, [this] { bringControlsIntoView(); }, Qt::QueuedConnection);
}

void PlayAlongControls::onSongSelected(const QString& value) {
    ui::Element select = doc_.byId("song-select");
    if (value == QLatin1String(kOpenFileValue)) {
        // Not a song: the selection stays where it was until a file is read.
        select.setValue(selectedValue_);
        chooseFileFromDialog();
        return;
    }
    // The old value goes to startLoad as the value to restore if an imported file can no longer be
    // read.
    const QString previous = selectedValue_;
    selectedValue_ = value;
    // A file still being read is cancelled before the new choice is applied, so its late result
    // cannot replace the new song.
    cancelLoad();
    player_.stop();
    if (const play::Song* song = play::findSong(value.toStdString())) {
        selectSong(*song, nullptr);
    } else if (Imported* imported = findImported(value)) {
        startLoad(imported->path, imported->identity, imported->fileName, int(imported->chosen), previous);
    } else {
        // A value that is neither a catalogue song nor an imported entry hides the song controls.
        doc_.byId("song-controls").addClass("hidden");
    }
}

void PlayAlongControls::selectSong(const play::Song& song, const Imported* imported) {
    player_.load(song);
    showSong(song, imported);
}

void PlayAlongControls::showSongInfo() {
    const play::Song* song = player_.song();
    // Returns while a file loads so that "LOADING..." is not overwritten, for instance by a tempo
    // change reported by PracticeControls.
    if (!song || pending_) return;
    QString info = QString::fromStdString(song->artist) + " // " + QString::fromStdString(song->difficulty) +
                   " // " + QString::number(std::lround(song->bpm)) + " BPM";
    if (player_.tempo() != 100) info += QStringLiteral(" // TEMPO %1%").arg(player_.tempo());
    doc_.byId("song-info").setText(info);
}

void PlayAlongControls::showSong(const play::Song& song, const Imported* imported) {
    doc_.byId("song-controls").removeClass("hidden");
    showSongInfo();
    ui::Element trackRow = doc_.byId("song-track-row");
    ui::Element track = doc_.byId("song-track");
    // Only imported songs show the TRACK row. Its option values are candidate indexes, so
    // onTrackSelected can read the index back with toInt.
    if (imported) {
        track.clearOptions();
        const auto& candidates = imported->candidates;
        for (size_t i = 0; i < candidates.size(); ++i)
            track.addOption(QString::number(i), QString::fromStdString(candidates[i].label));
        track.setValue(QString::number(imported->chosen));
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
    // Amp, chorus and delay apply only when the current instrument, after any switch above, is a
    // Guitar with effects; an empty field leaves that setting as it is.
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
    // Imported songs are keyed by the digest of their bytes, so the same file under another path
    // shares its best scores; catalogue songs are keyed by their id.
    practice_->songShown(song, imported ? play::BestScores::fileKey(imported->digest)
                                        : play::BestScores::catalogueKey(QString::fromStdString(song.id)));
    bringControlsIntoViewSoon();
}

void PlayAlongControls::onTrackSelected() {
    Imported* imported = findImported(selectedValue_);
    if (!imported) return;
    bool ok = false;
    // A value that is not a number is ignored and the player keeps running.
    const int candidate = doc_.byId("song-track").value().toInt(&ok);
    if (!ok) return;
    player_.stop();
    // Reads the file again with the chosen candidate; if that fails, the selector goes back to
    // this same entry.
    startLoad(imported->path, imported->identity, imported->fileName, candidate, selectedValue_);
}

void PlayAlongControls::chooseFileFromDialog() {
    QWidget* screen = doc_.root().widget();
    const QString path = QFileDialog::getOpenFileName(screen ? screen->window() : nullptr, tr("Open MIDI File"), {},
                                                      tr("MIDI files (*.mid *.midi *.smf);;All files (*)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    // An empty path means the dialog was cancelled, and nothing changes.
    if (!path.isEmpty()) openMidiFile(path);
}

void PlayAlongControls::openMidiFile(const QString& path) {
    const QFileInfo info(path);
    // The same file reached by another path (a link, "./") is the same entry.
    const QString identity = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const Imported* known = findByIdentity(identity);
    // Passes candidate -1 instead of an explicit index; the track used comes back in the result. A
    // failed read of a file already in the selector restores that file's own entry, otherwise the
    // current selection.
    startLoad(path, identity, info.fileName(), -1, known ? known->value : selectedValue_);
}

void PlayAlongControls::startLoad(const QString& path, const QString& identity, const QString& fileName,
                                  int candidate, const QString& restoreValue) {
    // Cancels the previous load first, so at most one job and one poll timer exist at a time.
    cancelLoad();
    pending_ = std::make_unique<PendingLoad>();
    pending_->path = path;
    pending_->identity = identity;
    pending_->fileName = fileName;
    pending_->restoreValue = restoreValue;
    // The job is read on the loader's side; this class only checks finished() every kLoadPollMs.
    pending_->job = loader_.load(path.toStdString(), fileName.toStdString(), candidate);
    doc_.byId("song-info").setText(QStringLiteral("LOADING..."));
    doc_.byId("song-controls").removeClass("hidden");
    bringControlsIntoViewSoon();
    // The timer id is kept so that cancelLoad and pollLoad can clear it.
    loadPoll_ = scheduler_.setInterval(kLoadPollMs, [this] { pollLoad(); });
}

void PlayAlongControls::cancelLoad() {
    // Works with or without a load running: the job is cancelled only when pending_ holds one.
    scheduler_.clearTimeout(loadPoll_);
    loadPoll_ = 0;
    if (pending_) pending_->job->cancel();
    pending_.reset();
}

void PlayAlongControls::pollLoad() {
    if (!pending_ || !pending_->job->finished()) return;
    scheduler_.clearTimeout(loadPoll_);
    loadPoll_ = 0;
    // pending_ is emptied before finishLoad so that loading() is already false and showSongInfo
    // writes the song's line instead of returning early.
    const std::unique_ptr<PendingLoad> load = std::move(pending_);
    finishLoad(*load);
}

void PlayAlongControls::refuse(const QString& fileName, const QString& reason) {
    doc_.byId("song-info").setText("CANNOT READ " + fileName + ": " + reason);
    doc_.byId("song-controls").removeClass("hidden");
    bringControlsIntoViewSoon();
    qWarning("Cannot read %s: %s", qPrintable(fileName), qPrintable(reason));
}

void PlayAlongControls::finishLoad(PendingLoad& load) {
    play::ImportedSong& imported = load.job->result();
    ui::Element select = doc_.byId("song-select");
    if (!imported.ok()) {
        // The selection goes back to the song the player still holds.
        selectedValue_ = load.restoreValue;
        select.setValue(load.restoreValue);
        // When the restored value is an imported entry, its TRACK selector goes back to that
        // entry's chosen candidate, undoing a failed track change.
        if (Imported* entry = findImported(load.restoreValue))
            doc_.byId("song-track").setValue(QString::number(entry->chosen));
        refuse(load.fileName, QString::fromStdString(imported.error));
        return;
    }
    Imported* entry = findByIdentity(load.identity);
    // A file seen for the first time gets the next "file:N" value, e.g. "file:3" for the third new
    // file; a file read again keeps its entry and value.
    if (!entry) {
        auto fresh = std::make_unique<Imported>();
        fresh->value = QStringLiteral("file:%1").arg(++importCount_);
        fresh->identity = load.identity;
        entry = fresh.get();
        imported_.push_back(std::move(fresh));
    }
    entry->path = load.path;
    entry->fileName = load.fileName;
    entry->candidates = std::move(imported.candidates);
    entry->chosen = imported.chosen;
    entry->digest = QString::fromStdString(imported.digest);
    play::SongPlayer::Prepared& prepared = load.job->prepared();
    // The prepared song takes the selector value as its id, tying the player's song to this entry.
    prepared.song.id = entry->value.toStdString();
    rebuildSongOptions(entry->value);
    selectedValue_ = entry->value;
    player_.stop();
    // The song, made ready on the loader's thread, moves into the player.
    const size_t replaced = player_.song() ? player_.song()->notes.size() : 0;
    player_.load(std::move(prepared));
    // The memory of a huge song just let go goes back to the system at once,
    // rather than whenever the allocator gets round to it.
    if (replaced >= kTrimAfterNotes) malloc_trim(0);
    showSong(*player_.song(), entry);
}

void PlayAlongControls::rebuildSongOptions(const QString& selected) {
    ui::Element select = doc_.byId("song-select");
    // The catalogue's entries stay first and "Open MIDI File..." last; the
    // files read in this session go between them.
    QList<std::pair<QString, QString>> options;
    QString openText;
    for (int i = 0; i < select.optionCount(); ++i) {
        const QString value = select.optionValue(i);
        // Imported values are dropped from the current options and added back from imported_ in
        // import order, each labelled with its file name.
        if (value == QLatin1String(kOpenFileValue)) openText = select.optionText(i);
        else if (!findImported(value)) options.append({value, select.optionText(i)});
    }
    for (const auto& entry : imported_) options.append({entry->value, entry->fileName});
    // The open-file entry is added back only if it was there before, with its old text.
    if (!openText.isEmpty()) options.append({QString::fromLatin1(kOpenFileValue), openText});
    select.clearOptions();
    for (const auto& [value, text] : options) select.addOption(value, text);
    select.setValue(selected);
}

// Linear search; values are unique because each one comes from ++importCount_.
PlayAlongControls::Imported* PlayAlongControls::findImported(const QString& value) {
    for (const auto& entry : imported_)
        if (entry->value == value) return entry.get();
    return nullptr;
}

// Linear search; finishLoad reuses an entry for a known identity, so each identity appears at most
// once.
PlayAlongControls::Imported* PlayAlongControls::findByIdentity(const QString& identity) {
    for (const auto& entry : imported_)
        if (entry->identity == identity) return entry.get();
    return nullptr;
}

void PlayAlongControls::renderFrame(double expression) {
    player_.setExpression(expression);
    player_.update();
    practice_->frame();
    // Each change of player state scrolls the controls back into view, once per change.
    if (player_.state != shownState_) {
        shownState_ = player_.state;
        bringControlsIntoViewSoon();
    }
    ui::Element highway = doc_.byId("highway-canvas");
    auto* canvas = highway.as<ui::CanvasWidget>();
    if (!canvas) return;
    // While idle the highway only gets the "inactive" class and is not drawn.
    if (player_.state == play::SongPlayer::State::Idle) {
        highway.addClass("inactive");
        return;
    }
    highway.removeClass("inactive");
    // A canvas out of sight is not drawn, though the player has still been stepped above.
    if (ui::outOfSight(canvas)) return;
    // The drawing size follows the canvas's client size each frame, before the player draws into
    // its image.
    canvas->setDrawingSizeForDisplay(canvas->clientSize());
    player_.render(&canvas->image());
    canvas->update();
}

bool PlayAlongControls::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the recorded panels count, and the event still passes on to the base filter.
    if (event->type() == QEvent::Resize && watchedPanels_.contains(watched)) {
        bringControlsIntoView();
    } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both types; drags
        // without a local MIDI file are left to other handlers.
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
            // Only the first MIDI file of a drop is opened.
            openMidiFile(path);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lido
