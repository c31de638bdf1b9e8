// The practice tools of the song player on the virtual clock: wait mode,
// the tempo, and A-B loops by bar.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "PlayRig.h"

namespace {

using lido::play::SongPlayer;
using lido::test::PlayRig;
using lido::test::testSong;
using State = SongPlayer::State;

constexpr double kFrameMs = 1000.0 / 60;

// Display frames for `ms` milliseconds: the clock moves and the game steps.
void run(PlayRig& rig, double ms) {
    const double until = rig.scheduler.monotonicMs() + ms;
    while (rig.scheduler.monotonicMs() + kFrameMs <= until + 1e-9) {
        rig.scheduler.advance(kFrameMs);
        rig.player.update();
    }
    rig.scheduler.advance(until - rig.scheduler.monotonicMs());
    rig.player.update();
}

// Plays a little script: "run MS", "press NOTE", "release NOTE", "lid X"
// (the expression), "keydown" (a key held for lid play).
void play(PlayRig& rig, const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
        std::istringstream words(step);
        std::string verb, arg;
        words >> verb >> arg;
        if (verb == "run") run(rig, std::stod(arg));
        else if (verb == "press") rig.player.checkHit(arg);
        else if (verb == "release") rig.player.keyReleased(arg);
        else if (verb == "lid") rig.player.setExpression(std::stod(arg));
        else if (verb == "keydown") rig.player.lidKeyDown("C4");
        else ADD_FAILURE() << "unknown step " << step;
    }
}

TEST(WaitMode, HoldsAtEachNoteOrChordUntilItsKeysAreDown) {
    struct Case {
        const char* what;
        const char* chart;
        const char* input;
        std::vector<std::string> steps;  // from beat 0, the end of the count-in (60 BPM)
        double beat;                     // where the song is at the end
        bool holding;
        int hits;
        int wrong;
    } cases[] = {
        {"a single note holds the song", "1 C4 1; 3 D4 1", "keyboard", {"run 3000"}, 1, true, 0, 0},
        {"its key lets it go on", "1 C4 1; 3 D4 1", "keyboard", {"run 3000", "press C4", "run 500"}, 1.5, false, 1, 0},
        {"a chord's keys in any order", "1 C4 1; 1 E4 1; 1 G4 1; 3 D4 1", "keyboard",
         {"run 1500", "press G4", "press C4", "press E4", "run 500"}, 1.5, false, 3, 0},
        {"two of a chord's three keys", "1 C4 1; 1 E4 1; 1 G4 1; 3 D4 1", "keyboard",
         {"run 1500", "press G4", "press E4", "run 1000"}, 1, true, 0, 0},
        {"a chord's keys not down together", "1 C4 1; 1 E4 1; 1 G4 1; 3 D4 1", "keyboard",
         {"run 1500", "press C4", "release C4", "run 1000", "press E4", "press G4", "run 500"}, 1, true, 0, 0},
        {"... until the first is struck again", "1 C4 1; 1 E4 1; 1 G4 1; 3 D4 1", "keyboard",
         {"run 1500", "press C4", "release C4", "run 1000", "press E4", "press G4", "press C4", "run 500"}, 1.5,
         false, 3, 0},
        {"a quick roll of the chord counts", "1 C4 1; 1 E4 1; 1 G4 1; 3 D4 1", "keyboard",
         {"run 1500", "press C4", "release C4", "run 100", "press E4", "release E4", "press G4", "run 500"}, 1.5,
         false, 3, 0},
        {"a wrong note is counted and the song still waits", "1 C4 1; 3 D4 1", "keyboard",
         {"run 1500", "press D4", "run 500"}, 1, true, 0, 1},
        {"a key held from the previous note does not count", "1 C4 0.5; 2 C4 1; 4 D4 1", "keyboard",
         {"run 1500", "press C4", "run 2000"}, 2, true, 1, 0},
        {"... struck again it does", "1 C4 0.5; 2 C4 1; 4 D4 1", "keyboard",
         {"run 1500", "press C4", "run 2000", "release C4", "press C4", "run 500"}, 2.5, false, 2, 0},
        {"a key just before the note: no stop at all", "1 C4 1; 3 D4 1", "keyboard",
         {"run 900", "press C4", "run 600"}, 1.5, false, 1, 0},
        {"a key far too early is neither a hit nor wrong", "1 C4 1; 3 D4 1", "keyboard",
         {"run 500", "press C4", "run 1000"}, 1, true, 0, 0},
        {"lid: a key held on the wrong lane waits", "1 C4 1; 3 E4 1", "lid", {"lid 0.9", "keydown", "run 2000"}, 1,
         true, 0, 0},
        {"lid: the lane reached with a key held goes on", "1 C4 1; 3 E4 1", "lid",
         {"lid 0.9", "keydown", "run 2000", "lid 0.1", "run 500"}, 1.5, false, 1, 0},
        {"lid: the right lane without a key waits", "1 C4 1; 3 E4 1", "lid", {"lid 0.1", "run 2000"}, 1, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayRig rig;
        rig.load(testSong(c.chart));
        rig.player.inputMode = c.input;
        rig.player.setPracticeMode("wait");
        rig.player.start();
        run(rig, 4000);
        ASSERT_EQ(rig.player.state, State::Playing);
        play(rig, c.steps);
        EXPECT_NEAR(rig.player.songBeat(), c.beat, 0.025);
        EXPECT_EQ(rig.player.holding(), c.holding);
        EXPECT_EQ(rig.player.hits, c.hits);
        EXPECT_EQ(rig.player.wrongNotes, c.wrong);
        EXPECT_EQ(rig.player.misses, 0) << "nothing is missed while the song waits";
        if (c.wrong > 0) {
            EXPECT_EQ(rig.player.combo, 0);
        }
        // Only the notes that were hit sound; a wrong note is silent.
        EXPECT_EQ(std::count_if(rig.sounded.begin(), rig.sounded.end(),
                                [](const std::string& s) { return s.rfind("on ", 0) == 0; }),
                  c.hits);
    }
}

TEST(WaitMode, NothingIsGradedLateAndEarlyKeysAreGradedByTheirLead) {
    PlayRig rig;
    rig.load(testSong("1 C4 1; 2 D4 1; 3 E4 1"));
    rig.player.setPracticeMode("wait");
    rig.player.start();
    run(rig, 4000);
    run(rig, 3000);  // three seconds late for C4
    rig.player.checkHit("C4");
    run(rig, 900);  // D4 is 100 ms ahead
    rig.player.checkHit("D4");
    run(rig, 900);  // E4 200 ms ahead
    rig.player.checkHit("E4");
    EXPECT_EQ(rig.player.noteStates[0].grade, "PERFECT");
    EXPECT_EQ(rig.player.noteStates[1].grade, "GREAT");
    EXPECT_EQ(rig.player.noteStates[2].grade, "GOOD");
    EXPECT_EQ(rig.player.accuracy(0), 100);
    run(rig, 5000);
    EXPECT_EQ(rig.player.state, State::Finished);
}

TEST(WaitMode, AWrongNoteCostsAccuracyAndAutoplayNeverWaits) {
    PlayRig rig;
    rig.load(testSong("1 C4 1; 2 D4 1"));
    rig.player.setPracticeMode("wait");
    rig.player.start();
    run(rig, 5000);
    rig.player.checkHit("E4");
    rig.player.checkHit("C4");
    EXPECT_EQ(rig.player.accuracy(0), 50) << "one hit, one wrong note";

    // Autoplay plays every note at its time: there is nothing to wait for.
    PlayRig autoplay;
    autoplay.load(testSong("1 C4 1; 2 D4 1"));
    autoplay.player.inputMode = "autoplay";
    autoplay.player.setPracticeMode("wait");
    autoplay.player.start();
    run(autoplay, 6000);
    EXPECT_NEAR(autoplay.player.songBeat(), 2, 1e-6);
    EXPECT_EQ(autoplay.player.hits, 2);
}

TEST(Tempo, AChangeMidSongKeepsThePositionAndTheWindowsInRealTime) {
    struct Case {
        int tempo;
        double offsetMs;  // real milliseconds from the note
        const char* grade;  // nullptr: no hit
    } cases[] = {{50, -79, "PERFECT"}, {50, -149, "GREAT"}, {50, 249, "GOOD"}, {50, -250, nullptr},
                 {150, 79, "PERFECT"}, {150, -149, "GREAT"}, {150, -249, "GOOD"}, {150, 250, nullptr},
                 {25, 200, "GOOD"},    {100, -100, "GREAT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tempo) + "% at " + std::to_string(c.offsetMs) + " ms");
        PlayRig rig;
        rig.load(testSong("0 C4 1; 4 C4 1; 8 C4 2"));
        rig.startAndCountIn();
        run(rig, 2000);
        const double before = rig.player.songBeat();
        rig.player.setTempo(c.tempo);
        EXPECT_DOUBLE_EQ(rig.player.songBeat(), before) << "no jump";
        run(rig, 1000);
        EXPECT_NEAR(rig.player.songBeat(), before + c.tempo / 100.0, 1e-9);
        // The note at beat 4, `offsetMs` of real time away.
        const double msPerBeat = 1000 * 100.0 / c.tempo;
        const double noteMs = rig.scheduler.monotonicMs() + (4 - rig.player.songBeat()) * msPerBeat;
        rig.scheduler.advance(noteMs + c.offsetMs - rig.scheduler.monotonicMs());
        const auto hit = rig.player.checkHit("C4");
        if (!c.grade) {
            EXPECT_FALSE(hit);
            continue;
        }
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->grade, c.grade);
    }
}

TEST(Tempo, SlowsTheCountInMissesAndTheHitNotesLengths) {
    PlayRig rig;
    rig.load(testSong("0 C4 2; 4 D4 1"));
    rig.player.setTempo(50);
    rig.player.start();
    run(rig, 7900);
    EXPECT_EQ(rig.player.state, State::Countdown) << "four beats at half speed are eight seconds";
    run(rig, 100);
    EXPECT_EQ(rig.player.state, State::Playing);
    rig.player.checkHit("C4");
    run(rig, 3950);
    EXPECT_EQ(rig.sounded, std::vector<std::string>{"on C4"}) << "two beats at half speed: four seconds";
    run(rig, 100);
    EXPECT_EQ(rig.sounded, (std::vector<std::string>{"on C4", "off C4"}));
    // D4 is at 8 s; missed only once more than 250 ms late in real time.
    run(rig, 8250 - 4050);
    EXPECT_EQ(rig.player.misses, 0);
    run(rig, 20);
    EXPECT_EQ(rig.player.misses, 1);
    // Values between the steps snap to them, and the range holds.
    rig.player.setTempo(62);
    EXPECT_EQ(rig.player.tempo(), 60);
    rig.player.setTempo(400);
    EXPECT_EQ(rig.player.tempo(), 150);
    rig.player.setTempo(0);
    EXPECT_EQ(rig.player.tempo(), 25);
}

// Bars of four beats at 60 BPM: bar 2 is beats 4-8. The chart has a note
// that starts before the loop and sounds into it, one on its first beat, one
// just before its end and one on the first beat after it.
const char* kLoopChart = "3.5 C4 1; 4 D4 1; 6 E4 1; 7.9 F4 0.5; 8 G4 1; 12 A4 1";

TEST(Loop, PlaysTheNotesOfItsBarsAfterAOneBarCountIn) {
    PlayRig rig;
    rig.load(testSong(kLoopChart));
    rig.player.inputMode = "autoplay";
    rig.player.setLoop(std::pair{2, 2});
    rig.player.start();
    // The count-in is the bar before the loop, counted 4, 3, 2, 1.
    std::vector<int> counts;
    for (int i = 0; i < 4; ++i) {
        run(rig, 500);
        EXPECT_EQ(rig.player.state, State::Countdown);
        counts.push_back(rig.player.countInNumber());
        run(rig, 500);
    }
    EXPECT_EQ(counts, (std::vector<int>{4, 3, 2, 1}));
    run(rig, 20);
    EXPECT_EQ(rig.player.state, State::Playing);
    run(rig, 4300);
    // D4, E4 and F4 (F4 starts inside bar 2); not C4, which starts in the
    // count-in bar, nor G4, which starts at bar 3.
    std::vector<std::string> ons;
    for (const auto& s : rig.sounded)
        if (s.rfind("on ", 0) == 0) ons.push_back(s);
    EXPECT_EQ(ons, (std::vector<std::string>{"on D4", "on E4", "on F4"}));
    EXPECT_EQ(rig.player.passNumber(), 2) << "the next pass's count-in";
    ASSERT_EQ(rig.player.passes().size(), 1u);
    EXPECT_EQ(rig.player.passes()[0].accuracy, 100);
    EXPECT_EQ(rig.player.hits, 0) << "a fresh pass";
    // Between passes the count runs again, and the loop starts again one bar
    // after its end.
    EXPECT_GT(rig.player.countInNumber(), 0);
    EXPECT_LT(rig.player.songBeat(), 4);
}

TEST(Loop, ALateNoteBeforeTheEndStillCountsAndEachPassHasItsAccuracy) {
    PlayRig rig;
    rig.load(testSong(kLoopChart));
    rig.player.setLoop(std::pair{2, 2});
    rig.player.start();
    run(rig, 4000);
    // Pass 1: D4 and E4 on time, F4 200 ms late (past the end of bar 2).
    run(rig, 0);
    rig.player.checkHit("D4");
    run(rig, 2000);
    rig.player.checkHit("E4");
    run(rig, 2100);
    ASSERT_TRUE(rig.player.checkHit("F4")) << "200 ms late, after the bar line";
    run(rig, 200);
    ASSERT_EQ(rig.player.passes().size(), 1u);
    EXPECT_EQ(rig.player.passes()[0].accuracy, 100);
    // Pass 2: only D4.
    run(rig, 3800);
    rig.player.checkHit("D4");
    run(rig, 4300);
    ASSERT_EQ(rig.player.passes().size(), 2u);
    EXPECT_EQ(rig.player.passes()[1].accuracy, 33);
    EXPECT_EQ(rig.player.state, State::Playing) << "the loop runs until STOP";
    rig.player.stop();
    EXPECT_EQ(rig.player.state, State::Idle);
}

TEST(Loop, TheRampRaisesTheTempoAfterEachCleanPassUpTo100) {
    PlayRig rig;
    rig.load(testSong(kLoopChart));
    rig.player.inputMode = "autoplay";
    rig.player.loopRamp = true;
    rig.player.setTempo(90);
    rig.player.setLoop(std::pair{2, 2});
    rig.player.start();
    std::vector<int> tempos;
    for (int pass = 0; pass < 4; ++pass) {
        const size_t done = rig.player.passes().size();
        while (rig.player.passes().size() == done) run(rig, kFrameMs);
        tempos.push_back(rig.player.passes().back().tempo);
    }
    EXPECT_EQ(tempos, (std::vector<int>{90, 95, 100, 100}));
    EXPECT_EQ(rig.player.tempo(), 100);

    // A pass with a miss keeps the tempo.
    PlayRig missing;
    missing.load(testSong(kLoopChart));
    missing.player.loopRamp = true;
    missing.player.setTempo(80);
    missing.player.setLoop(std::pair{2, 2});
    missing.player.start();
    while (missing.player.passes().empty()) run(missing, kFrameMs);
    EXPECT_EQ(missing.player.passes()[0].misses, 3);
    EXPECT_EQ(missing.player.tempo(), 80);
}

TEST(Loop, FromTheEndOfThePassToTheLoopsStartIsOneBar) {
    // At 75 %, one beat is 1333 ms: bar 2 ends at 8 beats; the next pass
    // reaches beat 4 (the loop's start) one bar, 4 beats, later.
    PlayRig rig;
    rig.load(testSong(kLoopChart));
    rig.player.inputMode = "autoplay";
    rig.player.setTempo(75);
    rig.player.setLoop(std::pair{2, 2});
    rig.player.start();
    const auto& transport = rig.player.transport();
    const double endOfPass = transport.msAt(transport.perfOf(0, 8));
    const double nextStart = transport.msAt(transport.perfOf(1, 4));
    EXPECT_NEAR(nextStart - endOfPass, 4 * 1000 / 0.75, 1e-6);
    while (rig.scheduler.monotonicMs() < nextStart + 100) run(rig, kFrameMs);
    EXPECT_NEAR(rig.player.songBeat(), 4 + 0.1 * 0.75, 0.02);
    EXPECT_EQ(rig.player.passNumber(), 2);
}

}  // namespace
