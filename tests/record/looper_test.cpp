// The looper on a virtual clock: takes, loop length, folding, replay passes,
// mute, delete and clear, as a user at the transport buttons sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/Looper.h"
#include "time/VirtualScheduler.h"

namespace {

using lido::LoopEvent;
using lido::Looper;
// Short aliases so the takes and direct recordEvent calls below read as note-on and note-off.
constexpr auto On = LoopEvent::Type::NoteOn;
constexpr auto Off = LoopEvent::Type::NoteOff;

struct Heard {
    // Measured from origin, so times in heard stay small and comparable across rigs no matter
    // where the virtual clock starts.
    double at;  // virtual ms since the rig was made
    std::string what;  // "on A4 piano 0.8" / "off A4 piano"
};

// Each test builds its own rig, so clock, looper and heard notes never leak between cases.
struct Rig {
    lido::VirtualScheduler clock;
    // Declared after clock, so the clock is already constructed when the looper receives it.
    Looper looper{clock};
    std::vector<Heard> heard;
    double origin = clock.nowMs();

    Rig() {
        looper.onNoteOn = [this](const std::string& n, double v, const std::string& i) {
            // The velocity is cut to three characters of std::to_string, so 0.8 becomes "0.800000"
            // and then "0.8", keeping expected strings short.
            heard.push_back({t(), "on " + n + " " + i + " " + std::to_string(v).substr(0, 3)});
        };
        looper.onNoteOff = [this](const std::string& n, const std::string& i) { heard.push_back({t(), "off " + n + " " + i}); };
    }
    double t() const { return clock.nowMs() - origin; }
    void wait(double ms) { clock.advance(ms); }
    // A take of the given events (ms into the take), stopped at `length`.
    void take(const std::string& instrument, std::vector<std::pair<double, std::string>> notes, double length) {
        // Every take advances the shared clock, so a second take starts where the first one
        // stopped.
        looper.startRecording(instrument);
        double at = 0;
        for (auto& [when, note] : notes) {
            // Note times are absolute within the take and must not decrease; each wait covers only
            // the gap since the previous note.
            wait(when - at);
            at = when;
            // A leading '-' marks a note-off: "-C4" releases C4 with velocity 0, while plain names
            // press with 0.8. All notes carry 0.3 as the fourth argument.
            const bool off = note[0] == '-';
            looper.recordEvent(off ? Off : On, off ? note.substr(1) : note, off ? 0 : 0.8, 0.3);
        }
        // The take length must be at least the last note's time, or the wait would go backwards.
        wait(length - at);
        looper.stopRecording();
    }
    // The window is half-open [from, to), and each time is given relative to from and truncated,
    // so a note heard at 2500.4 with from 2000 reads "500 ...".
    std::vector<std::string> heardBetween(double from, double to) const {
        std::vector<std::string> out;
        for (const Heard& h : heard)
            if (h.at >= from && h.at < to) out.push_back(std::to_string(static_cast<int>(h.at - from)) + " " + h.what);
        return out;
    }
};

TEST(Looper, FirstTakeFixesTheLoopLengthWithAMinimum) {
    struct Case {
        double takeMs;
        int64_t loop;
    } cases[] = {{40, 100}, {0, 100}, {100, 100}, {2000.7, 2000}};
    for (const Case& c : cases) {
        Rig r;
        r.take("piano", {}, c.takeMs);
        EXPECT_EQ(r.looper.getLoopLength(), c.loop) << c.takeMs;
        EXPECT_EQ(r.looper.state, Looper::State::Idle);
        // A later take never changes it.
        r.take("piano", {}, 5000);
        EXPECT_EQ(r.looper.getLoopLength(), c.loop);
    }
}

TEST(Looper, LaterTakeFoldsOntoTheLoopAndEveryPassReplaysIt) {
    Rig r;
    r.take("harmonium", {{0, "C4"}, {300, "-C4"}}, 2000);
    // In a 2000 ms loop, events at 4500 and 4700 ms into this take fold to 500 and 700, which is
    // 4500 mod 2000.
    r.take("guitar", {{4500, "E4"}, {4700, "-E4"}}, 5000);
    ASSERT_EQ(r.looper.tracks.size(), 2u);
    EXPECT_EQ(r.looper.tracks[1].events[0].time, 500);
    EXPECT_EQ(r.looper.tracks[1].events[1].time, 700);
    EXPECT_DOUBLE_EQ(r.looper.tracks[1].events[0].expression, 0.3);

    const double start = r.t();
    r.looper.startPlayback();
    // 6000 ms is exactly three passes of the 2000 ms loop, and each pass is checked separately
    // below.
    r.wait(6000);
    const std::vector<std::string> pass = {"0 on C4 harmonium 0.8", "300 off C4 harmonium", "500 on E4 guitar 0.8",
                                           "700 off E4 guitar"};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.heardBetween(start + 2000 * k, start + 2000 * (k + 1)), pass) << "pass " << k;
}

TEST(Looper, PlaybackPositionAndRestart) {
    Rig r;
    r.take("piano", {{10, "A4"}}, 4000);
    EXPECT_EQ(r.looper.getPlaybackPosition(), 0);
    r.looper.startPlayback();
    r.wait(1500);
    EXPECT_EQ(r.looper.getPlaybackPosition(), 1500);
    r.wait(4000);
    // After 5500 ms in total the position wraps: 5500 mod 4000 = 1500.
    EXPECT_EQ(r.looper.getPlaybackPosition(), 1500);
    // PLAY while playing restarts from the start of the loop, without
    // doubling the passes.
    r.looper.startPlayback();
    EXPECT_EQ(r.looper.getPlaybackPosition(), 0);
    const double restart = r.t();
    r.wait(8000);
    // Two passes of 8000 ms, each with the single A4 note-on, give 2 entries; passes doubled by
    // the restart would give 4.
    EXPECT_EQ(r.heardBetween(restart, restart + 8000).size(), 2u);
}

TEST(Looper, MuteSilencesTheRestOfThePassAndUnmuteWaitsForTheNext) {
    Rig r;
    r.take("piano", {{100, "A4"}, {600, "-A4"}}, 1000);
    const double start = r.t();
    r.looper.startPlayback();
    r.wait(300);
    // Muting at 300 ms lets the note-on at 100 stand but silences the note-off at 600 in the same
    // pass.
    r.looper.toggleMute(0);
    EXPECT_TRUE(r.looper.tracks[0].muted);
    r.wait(1000);  // into the second pass, muted from its start
    // Unmuting at 1300 ms, partway through the second pass, leaves that pass silent; sound returns
    // at 2000 ms.
    r.looper.toggleMute(0);
    r.wait(2700);
    EXPECT_EQ(r.heardBetween(start, start + 1000), (std::vector<std::string>{"100 on A4 piano 0.8"}));
    EXPECT_TRUE(r.heardBetween(start + 1000, start + 2000).empty());
    EXPECT_EQ(r.heardBetween(start + 2000, start + 3000).size(), 2u);
    r.looper.toggleMute(7);  // no such track: nothing changes
    EXPECT_FALSE(r.looper.tracks[0].muted);
}

TEST(Looper, DeletingTheOnlyTrackDuringPlaybackStopsAndForgetsTheLoop) {
    Rig r;
    r.take("piano", {{100, "A4"}, {900, "-A4"}}, 2000);
    r.looper.startPlayback();
    r.wait(500);
    r.looper.deleteTrack(0);
    EXPECT_EQ(r.looper.state, Looper::State::Idle);
    EXPECT_EQ(r.looper.getLoopLength(), 0);
    // No timers may stay scheduled, or a later wait would still fire notes from the deleted loop.
    EXPECT_EQ(r.looper.pendingTimers(), 0u);
    const size_t before = r.heard.size();
    r.wait(5000);
    EXPECT_EQ(r.heard.size(), before);
    // With the loop forgotten, this take counts as a first take again and sets a new length of
    // 700.
    r.take("drums", {}, 700);
    EXPECT_EQ(r.looper.getLoopLength(), 700);
}

TEST(Looper, DeletingTracksDuringATake) {
    // Deleting the take's own track ends the take: nothing more is recorded,
    // on no track, and STOP changes nothing.
    Rig r;
    r.take("piano", {{0, "A4"}}, 1000);
    // The piano is track 0, so the sitar take records onto track 1, which is deleted next.
    r.looper.startRecording("sitar");
    r.looper.deleteTrack(1);
    EXPECT_EQ(r.looper.state, Looper::State::Idle);
    r.looper.recordEvent(On, "C4");
    EXPECT_EQ(r.looper.tracks[0].events.size(), 1u);
    // With no take running, stopRecording returns a null pointer and leaves the loop length set by
    // the piano.
    EXPECT_EQ(r.looper.stopRecording(), nullptr);
    EXPECT_EQ(r.looper.getLoopLength(), 1000);

    // Deleting an earlier track keeps the take going on its own track.
    r.looper.startRecording("sitar");
    // Deleting track 0 moves the sitar take down to index 0, and recording continues on it.
    r.looper.deleteTrack(0);
    r.wait(50);
    r.looper.recordEvent(On, "C4");
    ASSERT_EQ(r.looper.tracks.size(), 1u);
    EXPECT_EQ(r.looper.tracks[0].instrument, "sitar");
    EXPECT_EQ(r.looper.tracks[0].events.size(), 1u);

    // Deleting the only track during the first take leaves no loop length.
    Rig first;
    first.looper.startRecording("piano");
    first.wait(300);
    first.looper.deleteTrack(0);
    // The deleted first take never sets a loop length, even though 300 ms passed before STOP.
    first.looper.stopRecording();
    EXPECT_EQ(first.looper.getLoopLength(), 0);
    first.looper.deleteTrack(3);  // no such track
    EXPECT_TRUE(first.looper.tracks.empty());
}

TEST(Looper, ClearDuringATakeEndsIt) {
    Rig r;
    r.looper.startRecording("piano");
    r.wait(200);
    r.looper.recordEvent(On, "A4");
    r.looper.clearAll();
    EXPECT_EQ(r.looper.state, Looper::State::Idle);
    EXPECT_TRUE(r.looper.tracks.empty());
    EXPECT_EQ(r.looper.getLoopLength(), 0);
    // -1 is the value that means no take is recording.
    EXPECT_EQ(r.looper.recordingTrackIdx, -1);
    r.looper.recordEvent(On, "B4");
    EXPECT_TRUE(r.looper.tracks.empty());
}

TEST(Looper, RecDuringPlaybackStopsItAndTheNewTakeJoinsTheNextPlay) {
    Rig r;
    r.take("piano", {{100, "A4"}}, 1000);
    r.looper.startPlayback();
    r.wait(50);
    r.looper.startRecording("guitar");
    EXPECT_EQ(r.looper.state, Looper::State::Recording);
    const size_t before = r.heard.size();
    r.wait(250);
    r.looper.recordEvent(On, "E4");
    r.wait(3000);
    // Starting the take at 50 ms stopped playback, so the A4 due at 100 ms never sounds.
    EXPECT_EQ(r.heard.size(), before);  // the pending note never sounds
    r.looper.stopRecording();
    const double start = r.t();
    r.looper.startPlayback();
    r.wait(1000);
    EXPECT_EQ(r.heardBetween(start, start + 1000),
              (std::vector<std::string>{"100 on A4 piano 0.8", "250 on E4 guitar 0.8"}));
}

TEST(Looper, PlayDuringTheFirstTakeKeepsRecordingButEndsALaterTake) {
    Rig r;
    r.looper.startRecording("piano");
    r.wait(100);
    // There is no loop length yet, so PLAY cannot start playback and the first take carries on.
    r.looper.startPlayback();
    EXPECT_EQ(r.looper.state, Looper::State::Recording);
    r.looper.recordEvent(On, "A4");
    r.wait(900);
    r.looper.stopRecording();
    EXPECT_EQ(r.looper.getLoopLength(), 1000);

    r.looper.startRecording("sitar");
    r.wait(200);
    r.looper.recordEvent(On, "C4");
    r.looper.startPlayback();
    EXPECT_EQ(r.looper.state, Looper::State::Playing);
    // PLAY ended the sitar take, so D4 is dropped and only C4 remains on track 1.
    r.looper.recordEvent(On, "D4");
    EXPECT_EQ(r.looper.tracks[1].events.size(), 1u);
}

TEST(Looper, FiredTimersArePrunedDuringLongPlayback) {
    Rig r;
    r.take("drums", {{0, "C4"}, {50, "D4"}, {100, "E4"}}, 200);
    r.looper.startPlayback();
    r.wait(50);
    const size_t early = r.looper.pendingTimers();
    // A 200 ms loop over 3,600,000 ms runs 18000 passes of three note-ons; the bound below allows
    // the final pass to be cut short.
    r.wait(3600 * 1000);  // an hour of passes
    EXPECT_LE(r.looper.pendingTimers(), early);
    EXPECT_GE(r.heard.size(), 3u * 18000u - 3u);
    r.looper.stopPlayback();
    EXPECT_EQ(r.looper.pendingTimers(), 0u);
    // Stopping playback must leave no timers in either the looper or the virtual clock.
    EXPECT_EQ(r.clock.pendingTimers(), 0u);
}

}  // namespace
