#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "play/MidiImport.h"
#include "play/SongFileLoader.h"
#include "play/SongPlayer.h"
#include "time/Scheduler.h"
#include "ui/Document.h"

namespace lido {

class AppController;
class AudioEngine;
class NoteOutlet;
class PracticeControls;
class StoredSettings;

// The play-along game on the screen: the song player, the song controls
// (`song-select`, START, STOP, `song-input-mode`, the TRACK selector of
// imported songs, `song-info`), MIDI files opened from the selector's
// "Open MIDI File..." entry, the command line or a drop on the window, and
// the highway canvas the display loop shows while a song runs.
class PlayAlongControls : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kOpenFileValue = "open-midi-file";

    PlayAlongControls(AppController& controller, ui::Document document, AudioEngine& engine, Scheduler& scheduler,
                      StoredSettings& stored);
    ~PlayAlongControls() override;

    // Wires the song controls, the highway canvas and drops on the window.
    void attach();
    // The display loop's share: hands in the expression, steps the game and
    // shows, sizes and draws the highway (hidden while idle).
    void renderFrame(double expression);
    // Reads a MIDI file, off the UI thread, and chooses it as a song;
    // meanwhile `song-info` reads "LOADING...". The next choice of a song or
    // a file replaces a load still running. A file that cannot be read
    // leaves one line in `song-info` and changes nothing else. A file
    // already in the selector is read again into its own entry.
    void openMidiFile(const QString& path);
    // Whether a file is being read.
    bool loading() const { return pending_ != nullptr; }

    play::SongPlayer& player() { return player_; }
    // The song's notes (autoplay and hits) go out here too; the instrument
    // plays them only while it has local sound.
    void setNoteOutlet(NoteOutlet* outlet) { outlet_ = outlet; }
    PracticeControls& practice() { return *practice_; }

    static constexpr double kLoadPollMs = 20;
    // Songs of this many notes and more hold memory worth handing back.
    static constexpr size_t kTrimAfterNotes = 100000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A file read in this session: what the selector and the TRACK
    // selector need to read it again, never its notes or its bytes.
    struct Imported {
        QString value;     // the selector value
        QString path;
        QString identity;  // the file's canonical path: one entry per file
        QString fileName;
        std::vector<play::MelodyCandidate> candidates;
        size_t chosen = 0;
        QString digest;  // SHA-256 of the file's bytes: its best scores' key
    };
    // A read in progress and what to do when it ends.
    struct PendingLoad {
        std::shared_ptr<play::SongFileLoader::Job> job;
        QString path;
        QString identity;
        QString fileName;
        QString restoreValue;  // the selector's value to go back to if it fails
    };

    void onSongSelected(const QString& value);
    // Loads the song and shows it and its controls.
    void selectSong(const play::Song& song, const Imported* imported);
    void showSong(const play::Song& song, const Imported* imported);
    // `song-info`: the song's credit, difficulty and tempo, and the practice
    // tempo when it is not 100 %.
    void showSongInfo();
    void onTrackSelected();
    void chooseFileFromDialog();
    void rebuildSongOptions(const QString& selected);
    Imported* findImported(const QString& value);
    Imported* findByIdentity(const QString& identity);
    void startLoad(const QString& path, const QString& identity, const QString& fileName, int candidate,
                   const QString& restoreValue);
    void cancelLoad();
    void pollLoad();
    void finishLoad(PendingLoad& load);
    void refuse(const QString& fileName, const QString& reason);
    // Scrolls the panels so that the song controls show, START and STOP
    // first; now, or once the layout has taken in a change.
    void bringControlsIntoView();
    void bringControlsIntoViewSoon();

    AppController& controller_;
    NoteOutlet* outlet_ = nullptr;
    ui::Document doc_;
    AudioEngine& engine_;
    play::SongPlayer player_;
    Scheduler& scheduler_;
    StoredSettings& stored_;
    std::unique_ptr<PracticeControls> practice_;
    std::vector<std::unique_ptr<Imported>> imported_;
    QString selectedValue_;  // the selector's value before the latest change
    int importCount_ = 0;
    play::SongFileLoader loader_;
    std::unique_ptr<PendingLoad> pending_;
    Scheduler::TimerId loadPoll_ = 0;
    play::SongPlayer::State shownState_ = play::SongPlayer::State::Idle;
    QList<QObject*> watchedPanels_;  // panels whose size changes bring the controls back
};

}  // namespace lido
