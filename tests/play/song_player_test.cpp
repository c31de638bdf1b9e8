// The song player on the virtual clock: windows, scoring, misses, the input
// modes, the count-in and the release of hit notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "PlayRig.h"

namespace {

using lido::play::SongPlayer;
using lido::test::PlayRig;
using lido::test::testSong;
using State = SongPlayer::State;

// Each case puts the press that many ms off beat 2. Under 80 ms either way is PERFECT, under 150
// GREAT, under 250 GOOD, and 250 ms or more gives no hit.
TEST(SongPlayer, GradesByTheTimingWindows) {
    struct Case {
        double offsetMs;
        const char* grade;  // nullptr: no hit
    } cases[] = {{0, "PERFECT"}, {-79, "PERFECT"}, {79, "PERFECT"}, {80, "GREAT"},  {-80, "GREAT"},
                 {149, "GREAT"}, {150, "GOOD"},    {-249, "GOOD"},  {249, "GOOD"},  {250, nullptr},
                 {-250, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetMs);
        // A fresh rig per case, so an earlier hit cannot change the note's state.
        PlayRig rig;
        rig.load(testSong("2 C4 1"));
        rig.startAndCountIn();
        ASSERT_EQ(rig.player.state, State::Playing);
        rig.goToBeat(2, c.offsetMs);
        const auto result = rig.player.checkHit("C4");
        if (!c.grade) {
            EXPECT_FALSE(result);
            EXPECT_TRUE(rig.sounded.empty());
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result->grade, c.grade);
        EXPECT_EQ(rig.player.noteStates[0].grade, c.grade);
        EXPECT_EQ(rig.sounded, std::vector<std::string>{"on C4"});
    }
}

TEST(SongPlayer, ANoteIsMissedOnlyWhenMoreThanTheHitWindowLate) {
    PlayRig rig;
    rig.load(testSong("1 C4 1; 3 D4 1"));
    rig.startAndCountIn();
    rig.goToBeat(1, 0);
    // D4's note is two beats away, outside every window, so this press neither hits nor resets
    // anything.
    rig.player.checkHit("D4");  // a wrong key costs nothing
    EXPECT_EQ(rig.player.combo, 0);
    EXPECT_TRUE(rig.sounded.empty());

    rig.goToBeat(1, 250);
    rig.player.update();
    EXPECT_FALSE(rig.player.noteStates[0].missed);
    // At exactly 250 ms late the note can no longer be hit, yet it is not missed. Only past 250 ms
    // does update() mark it.
    EXPECT_FALSE(rig.player.checkHit("C4"));
    rig.goToBeat(1, 251);
    rig.player.update();
    EXPECT_TRUE(rig.player.noteStates[0].missed);
    EXPECT_EQ(rig.player.misses, 1);
}

TEST(SongPlayer, MultiplierGrowsEveryTenHitsAndAMissResetsTheCombo) {
    std::string chart;
    // 25 notes, one per beat, each half a beat long.
    for (int i = 0; i < 25; ++i) chart += std::to_string(i) + " C4 0.5; ";
    PlayRig rig;
    rig.load(testSong(chart.c_str()));
    rig.startAndCountIn();
    for (int i = 0; i < 20; ++i) {
        rig.goToBeat(i, i == 9 ? 100 : 0);  // the 10th hit is a GREAT
        const auto r = rig.player.checkHit("C4");
        ASSERT_TRUE(r);
        if (i == 9) {
            // r->score is the running total rounded, 1012.5 to 1013, while player.score keeps the
            // half.
            EXPECT_EQ(rig.player.score, 900 + 112.5);
            EXPECT_EQ(r->score, 1013) << "half points round up";
        }
    }
    // 9 × 100 + 112.5 + 9 × 150 + 200 (the 20th, at twice the base)
    EXPECT_EQ(rig.player.score, 900 + 112.5 + 1350 + 200);
    EXPECT_EQ(rig.player.combo, 20);

    // 300 ms late is past the 250 ms window, so update() marks note 20 missed.
    rig.goToBeat(20, 300);  // note 20 passes unplayed
    rig.player.update();
    EXPECT_EQ(rig.player.combo, 0);
    EXPECT_EQ(rig.player.maxCombo, 20);
    EXPECT_EQ(rig.player.misses, 1);
}

TEST(SongPlayer, ThePressScoresTheNearestOfSameNameNeighbours) {
    // doom-e1m1 opens with E3 twice, a quarter beat (about 90 ms) apart.
    PlayRig rig;
    rig.load("doom-e1m1");
    const auto& notes = rig.player.song()->notes;
    ASSERT_EQ(notes[0].note, "E3");
    ASSERT_EQ(notes[1].note, "E3");
    ASSERT_EQ(notes[1].time, 0.25);
    rig.startAndCountIn();
    // At 166 BPM a beat is about 361 ms. This press is 10 ms early for note 1 and about 80 ms late
    // for note 0, inside both windows, and the nearer note takes it.
    rig.goToBeat(0.25, -10);
    ASSERT_TRUE(rig.player.checkHit("E3"));
    EXPECT_FALSE(rig.player.noteStates[0].hit);
    EXPECT_TRUE(rig.player.noteStates[1].hit);

    // Halfway between two pending neighbours the earlier one wins.
    PlayRig tie;
    tie.load("doom-e1m1");
    tie.startAndCountIn();
    // Beat 0.125 is equally far from both notes, about 45 ms each.
    tie.goToBeat(0.125);
    ASSERT_TRUE(tie.player.checkHit("E3"));
    EXPECT_TRUE(tie.player.noteStates[0].hit);
    EXPECT_FALSE(tie.player.noteStates[1].hit);
}

TEST(SongPlayer, LidModeHitsTheLaneTheExpressionChoosesWhileAKeyIsHeld) {
    // Lanes in text order: A3, C4, E4, G4.
    struct Case {
        double expression;
        const char* lane;
    } cases[] = {{0, "A3"}, {0.249, "A3"}, {0.25, "C4"}, {0.499, "C4"}, {0.5, "E4"}, {0.75, "G4"}, {1, "G4"}};
    // Band edges at 0.25, 0.5 and 0.75 choose the lane, counting from the lowest; 1 stays in the
    // top lane.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        PlayRig rig;
        rig.load(testSong("1 C4 1; 1 E4 1; 1 G4 1; 1 A3 1"));
        rig.player.inputMode = "lid";
        rig.startAndCountIn();
        rig.player.setExpression(c.expression);
        rig.player.setLidKeyHeld(true);
        // 240 ms early is inside the GOOD window. The lid hit comes from update(), not from
        // checkHit.
        rig.goToBeat(1, -240);
        rig.player.update();
        EXPECT_EQ(rig.sounded, std::vector<std::string>{std::string("on ") + c.lane});
        // Only the chosen lane's note is hit, although all four start at beat 1.
        EXPECT_EQ(rig.player.hits, 1);
    }

    // With no key held nothing is hit and every note passes as missed.
    PlayRig idle;
    idle.load(testSong("1 C4 1; 1 E4 1; 1 G4 1; 1 A3 1"));
    idle.player.inputMode = "lid";
    idle.startAndCountIn();
    // 120 frames at 60 per second move the clock 2 s. That is past beat 1 plus the 250 ms window
    // at testSong's 60 BPM.
    for (int f = 0; f < 120; ++f) {
        idle.scheduler.advance(1000.0 / 60);
        idle.player.update();
    }
    EXPECT_EQ(idle.player.hits, 0);
    EXPECT_EQ(idle.player.misses, 4);
    EXPECT_TRUE(idle.sounded.empty());
}

TEST(SongPlayer, AutoplayHitsAChordInOneFrameAndFinishesTheSong) {
    PlayRig rig;
    rig.load("phantom-of-the-opera");
    rig.player.inputMode = "autoplay";
    rig.startAndCountIn();
    bool chordInOneFrame = false;
    const double frameMs = 1000.0 / 60;
    // The 40 s bound ends the loop if the song never finishes. At 140 BPM the 31 beats take about
    // 13.3 s.
    while (rig.player.state == State::Playing && rig.scheduler.monotonicMs() < rig.player.startTime + 40000) {
        const int before = rig.player.combo;
        // Read before the frame, so the check below sees the frame in which note 19 became hit.
        const bool chordPending = !rig.player.noteStates[19].hit;
        rig.scheduler.advance(frameMs);
        rig.player.update();
        if (chordPending && rig.player.noteStates[19].hit) {
            // Notes 19, 20 and 21 are the chord at beat 11.
            chordInOneFrame = rig.player.noteStates[20].hit && rig.player.noteStates[21].hit &&
                              rig.player.combo == before + 3;
        }
    }
    EXPECT_TRUE(chordInOneFrame);
    EXPECT_EQ(rig.player.state, State::Finished);
    EXPECT_EQ(rig.player.hits, 50);
    EXPECT_EQ(rig.player.misses, 0);
    EXPECT_EQ(rig.player.maxCombo, 50);
    EXPECT_GT(rig.player.songBeat(), 29 + 2) << "finished two beats after the last note ends";
    // One frame is 1/60 s, about 0.039 beat at 140 BPM, well inside the 0.1 beat allowed past beat
    // 31.
    EXPECT_LT(rig.player.songBeat(), 29 + 2 + 0.1);
    for (const auto& s : rig.player.noteStates) EXPECT_EQ(s.grade, "PERFECT");

    // It stays finished until STOP.
    rig.scheduler.advance(5000);
    rig.player.update();
    EXPECT_EQ(rig.player.state, State::Finished);
}

TEST(SongPlayer, HitNotesSoundForTheirWrittenLengthAndStopReleasesThem) {
    PlayRig rig;
    rig.load(testSong("1 C4 2; 1.5 C4 2; 4 E4 4"));
    rig.startAndCountIn();
    rig.goToBeat(1);
    rig.player.checkHit("C4");
    rig.goToBeat(1.5);
    rig.player.checkHit("C4");  // struck again: lasts its own two beats from here
    rig.goToBeat(3.4);
    // The first C4 would end at beat 3, yet nothing is released yet. The restrike at 1.5 moves the
    // release to 3.5.
    EXPECT_EQ(rig.sounded, (std::vector<std::string>{"on C4", "on C4"}));
    rig.goToBeat(3.5, 1);
    EXPECT_EQ(rig.sounded, (std::vector<std::string>{"on C4", "on C4", "off C4"}));

    rig.goToBeat(4);
    rig.player.checkHit("E4");
    rig.goToBeat(5);
    // Stopping at beat 5 releases E4 at once, three beats before its written end.
    rig.player.stop();
    EXPECT_EQ(rig.sounded.back(), "off E4");
    EXPECT_EQ(rig.player.state, State::Idle);
    EXPECT_EQ(rig.player.soundingHitNotes(), 0u);
    // This runs past beat 8, E4's written end, and no second release follows.
    rig.scheduler.advance(10000);
    EXPECT_EQ(std::count(rig.sounded.begin(), rig.sounded.end(), "off E4"), 1) << "released once";
}

TEST(SongPlayer, CountInLastsFourBeatsFromTheLatestStart) {
    PlayRig rig;  // 60 BPM: a beat is 1000 ms
    rig.load(testSong("0 C4 1"));
    EXPECT_EQ(rig.player.state, State::Idle);
    rig.player.start();
    EXPECT_EQ(rig.player.state, State::Countdown);
    EXPECT_DOUBLE_EQ(rig.player.songBeat(), -4);
    rig.scheduler.advance(2000);
    // The second count-in runs from 2000 ms to 6000 ms: still counting at 4500, playing at 6000.
    rig.player.start();  // pressed again halfway through the count-in
    rig.scheduler.advance(2500);
    EXPECT_EQ(rig.player.state, State::Countdown) << "the first count-in's timer must not end the second";
    rig.scheduler.advance(1500);
    EXPECT_EQ(rig.player.state, State::Playing);

    // STOP during a count-in, then START: again four full beats.
    rig.player.start();
    rig.scheduler.advance(1000);
    rig.player.stop();
    EXPECT_EQ(rig.player.state, State::Idle);
    // This is past where the stopped count-in would have ended, and play must not start.
    rig.scheduler.advance(3500);
    EXPECT_EQ(rig.player.state, State::Idle);
    rig.player.start();
    // Four beats from the new start: still counting at 3999 ms, playing at 4000.
    rig.scheduler.advance(3999);
    EXPECT_EQ(rig.player.state, State::Countdown);
    rig.scheduler.advance(1);
    EXPECT_EQ(rig.player.state, State::Playing);

    // No song: START does nothing; no hits outside `playing`.
    PlayRig empty;
    empty.player.start();
    EXPECT_EQ(empty.player.state, State::Idle);
    EXPECT_FALSE(empty.player.checkHit("C4"));
}

}  // namespace
