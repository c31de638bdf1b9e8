#pragma once

#include <string>
#include <vector>

#include "play/SongCatalogue.h"
#include "play/SongPlayer.h"
#include "time/VirtualScheduler.h"

namespace lido::test {

// A song player on a virtual clock that records what it sounds.
struct PlayRig {
    VirtualScheduler scheduler;
    std::vector<std::string> sounded;   // "on C4" / "off C4", in order
    play::SongPlayer player{scheduler, [this](const std::string& n, double) { sounded.push_back("on " + n); },
                            [this](const std::string& n) { sounded.push_back("off " + n); }};

    void load(const play::Song& song) { player.load(song); }
    void load(const char* id) { player.load(*play::findSong(id)); }

    // START, then run to the end of the count-in.
    void startAndCountIn() {
        player.start();
        scheduler.advance(4 * player.beatDuration);
    }
    // Moves the clock to `ms` milliseconds after (or, negative, before) the
    // chart's beat.
    void goToBeat(double beat, double ms = 0) {
        const double target = player.startTime + beat * player.beatDuration + ms;
        scheduler.advance(target - scheduler.monotonicMs());
    }
};

// A one-lane song at 60 BPM (one beat = 1000 ms).
inline play::Song testSong(const char* chart, double bpm = 60) {
    play::Song s;
    s.id = "test";
    s.bpm = bpm;
    s.notes = play::parseChart(chart);
    return s;
}

}  // namespace lido::test
