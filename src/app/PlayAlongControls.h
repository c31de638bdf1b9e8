#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "play/MidiImport.h"
#include "play/SongPlayer.h"
#include "time/Scheduler.h"
#include "ui/Document.h"

namespace lido {

class AppController;
class AudioEngine;

// The play-along game on the screen: the song player, the song controls
// (`song-select`, START, STOP, `song-input-mode`, the TRACK selector of
// imported songs, `song-info`), MIDI files opened from the selector's
// "Open MIDI File..." entry, the command line or a drop on the window, and
// the highway canvas the display loop shows while a song runs.
class PlayAlongControls : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kOpenFileValue = "open-midi-file";

    PlayAlongControls(AppController& controller, ui::Document document, AudioEngine& engine, Scheduler& scheduler);
    ~PlayAlongControls() override;

    // Wires the song controls, the highway canvas and drops on the window.
    void attach();
    // The display loop's share: hands in the expression, steps the game and
    // shows, sizes and draws the highway (hidden while idle).
    void renderFrame(double expression);
    // Reads a MIDI file and chooses it as a song; a file that cannot be read
    // leaves one line in `song-info` and changes nothing else.
    void openMidiFile(const QString& path);

    play::SongPlayer& player() { return player_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Imported {
        QString value;  // the selector value
        QString fileName;
        QByteArray bytes;
        play::ImportedSong song;
    };

    void onSongSelected(const QString& value);
    void selectSong(const play::Song& song, const Imported* imported);
    void onTrackSelected();
    void chooseFileFromDialog();
    void rebuildSongOptions(const QString& selected);
    Imported* findImported(const QString& value);

    AppController& controller_;
    ui::Document doc_;
    AudioEngine& engine_;
    play::SongPlayer player_;
    std::vector<std::unique_ptr<Imported>> imported_;
    QString selectedValue_;  // the selector's value before the latest change
    int importCount_ = 0;
};

}  // namespace lido
