#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/AccompanimentLoader.h"
#include "play/BestScores.h"
#include "play/SongBand.h"
#include "play/SongPlayer.h"
#include "time/Scheduler.h"
#include "ui/Document.h"

namespace lido {

class AudioEngine;

// The practice tools of the play-along on the screen: `practice-mode`,
// `song-tempo`, the loop's `loop-from`, `loop-to` and `loop-ramp`, the band
// of an imported song (`accompaniment-volume` and a mute per part in
// `band-parts`) and the results screen's `best-score`.
class PracticeControls {
public:
    PracticeControls(ui::Document document, AudioEngine& engine, Scheduler& scheduler, play::SongPlayer& player,
                     std::function<std::string()> soundFontPath);
    ~PracticeControls();
    PracticeControls(const PracticeControls&) = delete;
    PracticeControls& operator=(const PracticeControls&) = delete;

    void attach();
    // Where best scores are kept (none: for this session only).
    void useBestScoresFile(const QString& path);
    // The song now shown: the loop's bars, its band (its synthesizer loads in
    // the background) and the key its best scores are kept under.
    void songShown(const play::Song& song, const QString& bestKey);
    // The display loop's share, right after the player's step.
    void frame();
    // Called whenever the tempo shown changes (the ramp), for `song-info`.
    void onTempoShown(std::function<void()> refresh) { tempoShown_ = std::move(refresh); }

    play::SongBand& band() { return band_; }
    play::BestScores& bestScores() { return *bests_; }
    // Whether the band's synthesizer is still loading.
    bool bandLoading() const { return bandJob_ != nullptr; }

private:
    void attachSongControls();
    void onLoopChanged(bool fromChanged);
    void fillBars(size_t count);
    void showBandParts(const play::Band* band);
    void startBandLoad();
    void pollBandLoad();
    void recordRun();
    void showBest(const QString& text);

    ui::Document doc_;
    AudioEngine& engine_;
    Scheduler& scheduler_;
    play::SongPlayer& player_;
    std::function<std::string()> soundFontPath_;
    play::SongBand band_;
    std::unique_ptr<play::BestScores> bests_;
    AccompanimentLoader loader_;
    std::shared_ptr<AccompanimentLoader::Job> bandJob_;
    std::shared_ptr<const play::Band> pendingBand_;  // waits for audio or for its synthesizer
    QString bestKey_;
    int shownTempo_ = 100;
    play::SongPlayer::State shownState_ = play::SongPlayer::State::Idle;
    bool engineSet_ = false;
    std::function<void()> tempoShown_;
};

}  // namespace lido
