// The file's other parts played as a band, rendered offline from small files
// made here: each part's first note at its time and pitch, the drums from the
// drum bank, and the band following the tempo, the waits, the loop and STOP.
#include <gtest/gtest.h>

#include "BandRig.h"
#include "audio/Signal.h"

namespace {

using lido::test::BandRig;
using lido::test::MidiTrackBytes;
using lido::test::midiFile;
using State = lido::play::SongPlayer::State;

constexpr double kRate = lido::test::AudioRig::kSampleRate;

MidiTrackBytes& program(MidiTrackBytes& t, int channel, int number) {
    return t.event(0, {uint8_t(0xC0 | channel), uint8_t(number)});
}

// At 120 BPM, then 60 BPM from beat 4 (96 ticks a beat): the player's tune
// on channel 1 at beats 0 and 8; strings (program 48) with G4 at beat 2; a
// flute (program 73) with E5 at beat 4; a closed hi-hat on channel 10 at
// beat 6. In song beats (500 ms each, the file's first tempo) the flute
// comes at 4 and the hi-hat at 8, the tune's second note at 12.
std::vector<uint8_t> smallBand() {
    MidiTrackBytes tune, strings, flute, drums;
    tune.name("Tune").tempo(0, 500000).on(0, 0, 72).off(96, 0, 72).tempo(3 * 96, 1000000);
    tune.on(4 * 96, 0, 74).off(96, 0, 74);
    strings.name("Strings");
    program(strings, 1, 48).on(2 * 96, 1, 67).off(96, 1, 67);
    flute.name("Flute");
    program(flute, 2, 73).on(4 * 96, 2, 76).off(96, 2, 76);
    drums.name("Kit");
    drums.on(6 * 96, 9, 42).off(48, 9, 42);
    return midiFile(1, 96, {tune.end(), strings.end(), flute.end(), drums.end()});
}

// 120 BPM throughout: the tune at beats 0 and 4, a flute note at 2 and a
// hi-hat at 6, after the point where wait mode holds for the tune.
std::vector<uint8_t> waitBand() {
    MidiTrackBytes tune, flute, drums;
    tune.name("Tune").tempo(0, 500000).on(0, 0, 72).off(96, 0, 72).on(3 * 96, 0, 74).off(96, 0, 74);
    flute.name("Flute");
    program(flute, 2, 73).on(2 * 96, 2, 76).off(96, 2, 76);
    drums.name("Kit");
    drums.on(6 * 96, 9, 42).off(48, 9, 42);
    return midiFile(1, 96, {tune.end(), flute.end(), drums.end()});
}

// Zero crossings per second over a span: a pitched note of 92 Hz (what key
// 42 plays on a melodic channel) makes about two hundred, a hi-hat thousands.
double crossingsPerSecond(const std::vector<float>& x, size_t from, size_t to) {
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((x[i - 1] < 0) != (x[i] < 0)) ++crossings;
    return crossings * kRate / double(to - from);
}

TEST(Accompaniment, EachPartsFirstNoteSoundsAtItsTimeAndPitch) {
    struct Part {
        const char* name;
        double beat;  // song beats (500 ms each at the file's first tempo)
        double hz;    // 0: the drum
    } parts[] = {{"Strings", 2, 392.0}, {"Flute", 4, 659.26}, {"Kit", 8, 0}};
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        BandRig rig(9);
        rig.load(smallBand());
        rig.solo(part.name);
        rig.player.start();
        rig.run(8500);
        ASSERT_EQ(rig.player.state, State::Playing);
        const auto x = lido::test::mixed(rig.audio, size_t(8.5 * kRate));
        const double expected = rig.heardAt(0, part.beat);
        ASSERT_GT(expected, 0);
        // Silence until the part's note (the player's own tune does not sound).
        EXPECT_LT(lido::test::peak(x, 0, size_t(expected - 0.005 * kRate)), 1e-4) << "before the note";
        const size_t onset = lido::test::onsetFrom(x, size_t(expected - 0.005 * kRate));
        ASSERT_NE(onset, size_t(-1));
        EXPECT_NEAR((double(onset) - expected) * 1000 / kRate, 0, 3) << "ms from the file's time";
        const size_t from = onset + size_t(0.05 * kRate), to = onset + size_t(0.3 * kRate);
        if (part.hz > 0) {
            const double at = lido::test::amplitudeAt(x.data() + from, to - from, kRate, part.hz);
            const double below = lido::test::amplitudeAt(x.data() + from, to - from, kRate, part.hz / 1.0595);
            const double above = lido::test::amplitudeAt(x.data() + from, to - from, kRate, part.hz * 1.0595);
            EXPECT_GT(at, 5 * std::max(below, above)) << "the note's own pitch";
        } else {
            // Channel 10 plays the drum bank: a hi-hat's noise, short.
            EXPECT_GT(crossingsPerSecond(x, onset, onset + size_t(0.05 * kRate)), 2000);
            EXPECT_LT(lido::test::peak(x, onset + size_t(0.6 * kRate), onset + size_t(0.9 * kRate)),
                      0.05 * lido::test::peak(x, onset, onset + size_t(0.05 * kRate)));
        }
    }
}

TEST(Accompaniment, FollowsTheTempo) {
    for (const int tempo : {100, 60}) {
        SCOPED_TRACE(tempo);
        BandRig rig(12);
        rig.load(smallBand());
        rig.solo("Flute");
        rig.player.setTempo(tempo);
        rig.player.start();
        rig.run(11000);
        const auto x = lido::test::mixed(rig.audio, size_t(11 * kRate));
        const double start = rig.heardAt(0, -4);
        // Four beats of count-in and four more to the flute, at the tempo.
        const double expected = start + (4 + 4) * 0.5 * kRate * 100 / tempo;
        EXPECT_NEAR(rig.heardAt(0, 4), expected, 1);
        const size_t onset = lido::test::onsetFrom(x, size_t(start));
        ASSERT_NE(onset, size_t(-1));
        EXPECT_NEAR((double(onset) - expected) * 1000 / kRate, 0, 3);
    }
}

TEST(Accompaniment, WaitsWithTheSongAndGoesOnWithTheRightKey) {
    BandRig rig(12);
    rig.load(waitBand());
    rig.player.setPracticeMode("wait");
    rig.player.start();
    rig.run(2250);  // the song has waited 250 ms at its first note
    ASSERT_TRUE(rig.player.holding());
    const size_t firstKey = rig.audio.now();
    rig.player.checkHit("C4");  // the tune, an octave down
    ASSERT_FALSE(rig.player.holding());
    rig.run(6000);  // the song holds at beat 4 from 4.25 s on
    ASSERT_TRUE(rig.player.holding());
    const size_t pressFrame = rig.audio.now();
    auto x = lido::test::mixed(rig.audio, pressFrame);
    // The flute went on with the song: two beats after the first key.
    const double flute = rig.heardAt(0, 2);
    const double latency = wa::CompressorKernel::kPreDelaySeconds * 1000;
    EXPECT_NEAR((flute - double(firstKey)) * 1000 / kRate, 1000 + latency, 3);
    const size_t fluteOnset = lido::test::onsetFrom(x, size_t(flute - 0.005 * kRate));
    ASSERT_NE(fluteOnset, size_t(-1));
    EXPECT_NEAR((double(fluteOnset) - flute) * 1000 / kRate, 0, 3);
    // While the song waits, the hi-hat after the waiting point stays silent.
    EXPECT_LT(lido::test::peak(x, size_t(5.0 * kRate), pressFrame), 1e-4);
    rig.player.checkHit("D4");
    ASSERT_FALSE(rig.player.holding());
    rig.run(2000);
    x = lido::test::mixed(rig.audio, rig.audio.now());
    // Two beats after the key, one second: the hi-hat.
    const size_t hat = lido::test::onsetFrom(x, pressFrame + size_t(0.5 * kRate));
    ASSERT_NE(hat, size_t(-1));
    EXPECT_NEAR((double(hat) - rig.heardAt(0, 6)) * 1000 / kRate, 0, 3);
    EXPECT_NEAR((double(hat) - double(pressFrame)) * 1000 / kRate, 1000 + latency, 4);
}

TEST(Accompaniment, StopsDeadOnStop) {
    MidiTrackBytes tune, pad;
    tune.name("Tune").tempo(0, 500000).on(0, 0, 72).off(96, 0, 72).on(20 * 96, 0, 72).off(96, 0, 72);
    pad.name("Pad");
    program(pad, 1, 89).on(0, 1, 60).on(0, 1, 64).off(16 * 96, 1, 60).off(0, 1, 64);
    BandRig rig(8);
    rig.load(midiFile(1, 96, {tune.end(), pad.end()}));
    rig.player.start();
    rig.run(4000);
    const size_t stop = rig.audio.now();
    auto x = lido::test::mixed(rig.audio, stop);
    EXPECT_GT(lido::test::peak(x, stop - size_t(0.2 * kRate), stop), 0.01) << "the pad sounds";
    rig.player.stop();
    rig.run(1000);
    x = lido::test::mixed(rig.audio, rig.audio.now());
    // The next quantum (3 ms at most) and nothing after.
    EXPECT_LT(lido::test::peak(x, stop + size_t(0.01 * kRate), x.size()), 1e-4);
}

TEST(Accompaniment, ALoopReplaysItsBarsWithTheStateOfTheirStart) {
    // 4/4 at 120 BPM, bar 2 (beats 4-8) looped. The line's channel is a
    // flute from the start; a note at beat 5 sounds once a pass; at beat 7
    // the channel turns to strings, which the next pass must undo.
    MidiTrackBytes tune, line;
    tune.name("Tune").tempo(0, 500000);
    for (int beat = 0; beat < 12; ++beat) tune.on(beat == 0 ? 0 : 48, 0, 72).off(48, 0, 72);
    line.name("Line");
    program(line, 1, 73);
    line.on(5 * 96, 1, 76).off(96, 1, 76);
    line.event(96, {0xC1, 48});
    BandRig rig(16);
    rig.load(midiFile(1, 96, {tune.end(), line.end()}));
    rig.player.inputMode = "autoplay";
    rig.player.setLoop(std::pair{2, 2});
    rig.player.start();
    // A pass lasts the loop's bar and its count-in bar: 4 s.
    EXPECT_NEAR((rig.heardAt(1, 5) - rig.heardAt(0, 5)) / kRate, 4, 1e-6);
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        const double expected = rig.heardAt(pass, 5);
        rig.run((expected + 0.1 * kRate - double(rig.audio.now())) * 1000 / kRate);
        EXPECT_EQ(rig.synth->channelPreset(1), (std::pair{0, 73})) << "a flute again";
        const auto x = lido::test::mixed(rig.audio, rig.audio.now());
        EXPECT_LT(lido::test::peak(x, size_t(expected - 0.5 * kRate), size_t(expected - 0.005 * kRate)), 1e-4);
        const size_t onset = lido::test::onsetFrom(x, size_t(expected - 0.005 * kRate));
        ASSERT_NE(onset, size_t(-1));
        EXPECT_NEAR((double(onset) - expected) * 1000 / kRate, 0, 3);
    }
    EXPECT_EQ(rig.player.passes().size(), 2u);
}

}  // namespace
