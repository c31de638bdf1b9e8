// Standard MIDI Files as songs: timing, the melody track, octaves, and the
// files that must be refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "MidiBytes.h"
#include "play/MidiImport.h"
#include "play/VariableLengthQuantity.h"

namespace {

using lido::play::importMidiSong;
using lido::play::ImportedSong;
using lido::test::midiFile;
using lido::test::MidiTrackBytes;

ImportedSong import(const std::vector<uint8_t>& bytes, int candidate = -1) {
    return importMidiSong(bytes.data(), bytes.size(), "tune.mid", candidate);
}

std::string chart(const ImportedSong& s) {
    std::string out;
    for (const auto& n : s.song.notes)
        out += std::to_string(n.time).substr(0, 5) + " " + n.note + " " + std::to_string(n.duration).substr(0, 5) + "; ";
    return out;
}

TEST(MidiImport, VariableLengthQuantitiesRoundTrip) {
    for (uint32_t v : {0u, 0x40u, 0x7Fu, 0x80u, 0x2000u, 0x3FFFu, 0x4000u, 0x1FFFFFu, 0x200000u, 0x0FFFFFFFu}) {
        std::vector<uint8_t> bytes;
        lido::play::writeVariableLength(bytes, v);
        size_t pos = 0;
        EXPECT_EQ(lido::play::readVariableLength(bytes.data(), bytes.size(), pos), v);
        EXPECT_EQ(pos, bytes.size());
    }
    const uint8_t five[] = {0x81, 0x81, 0x81, 0x81, 0x01};
    size_t pos = 0;
    EXPECT_FALSE(lido::play::readVariableLength(five, sizeof five, pos)) << "more than four bytes";
}

TEST(MidiImport, FormatZeroWithATempoChangeGivesBeatsAtTheFirstTempo) {
    // 96 ticks a quarter; 120 BPM, then 240 BPM from tick 192.
    MidiTrackBytes t;
    t.tempo(0, 500000)
        .on(0, 0, 72)  // C5 ...
        .event(96, {72, 0})  // ... ended through running status (note-on, velocity 0)
        .tempo(96, 250000)
        .on(0, 0, 76)
        .off(96, 0, 76)
        .on(0, 0, 79)
        .off(96, 0, 79)
        .end();
    const ImportedSong s = import(midiFile(0, 96, {t}));
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_DOUBLE_EQ(s.song.bpm, 120);
    // C5 E5 G5 move down an octave to C4 E4 G4 (all three then lie in C3-C5).
    EXPECT_EQ(chart(s), "0.000 C4 1.000; 2.000 E4 0.500; 2.500 G4 0.500; ");
    EXPECT_EQ(s.song.name, "tune.mid");
    EXPECT_TRUE(s.song.instrument.empty());
    EXPECT_TRUE(s.song.expressionMode.empty());
}

TEST(MidiImport, FormatOnePicksTheLeadUnlessAnotherIsChosen) {
    MidiTrackBytes conductor;
    conductor.tempo(0, 600000).end();  // 100 BPM
    MidiTrackBytes bass;
    bass.name("Bass").on(0, 0, 36).off(480, 0, 36).on(0, 0, 38).off(480, 0, 38).end();
    MidiTrackBytes lead;
    lead.name("Lead");
    for (int i = 0; i < 5; ++i) lead.on(0, 1, 84 + i).off(240, 1, 84 + i);
    lead.end();
    MidiTrackBytes drums;
    for (int i = 0; i < 8; ++i) drums.on(0, 9, 36).off(120, 9, 36);
    drums.end();
    const auto bytes = midiFile(1, 480, {conductor, bass, lead, drums});

    const ImportedSong s = import(bytes);
    ASSERT_TRUE(s.ok()) << s.error;
    ASSERT_EQ(s.candidates.size(), 2u) << "the drum channel is never a melody";
    EXPECT_EQ(s.candidates[0].label, "Bass (2 notes, C2\u2013D2)");
    EXPECT_EQ(s.candidates[1].label, "Lead (5 notes, C6\u2013E6)");
    EXPECT_EQ(s.chosen, 1u);
    EXPECT_DOUBLE_EQ(s.song.bpm, 100);
    // C6.. moved down two octaves into C3-C5, half a beat each.
    EXPECT_EQ(chart(s), "0.000 C4 0.500; 0.500 C#4 0.500; 1.000 D4 0.500; 1.500 D#4 0.500; 2.000 E4 0.500; ");

    const ImportedSong other = import(bytes, 0);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(chart(other), "0.000 C3 1.000; 1.000 D3 1.000; ");
}

TEST(MidiImport, SmpteDivisionCountsRealTime) {
    // 25 frames a second of 40 ticks: 1000 ticks a second; no tempo: 120 BPM.
    // The whole beat of silence before the first note goes.
    MidiTrackBytes t;
    t.on(500, 0, 60).off(250, 0, 60).on(500, 0, 62).off(1000, 0, 62).end();
    const ImportedSong s = import(midiFile(0, uint16_t((0x100 - 25) << 8 | 40), {t}));
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(chart(s), "0.000 C4 0.500; 1.500 D4 2.000; ");
}

TEST(MidiImport, HostileFilesTakeTheErrorPathNamingTheByte) {
    MidiTrackBytes good;
    good.on(0, 0, 60).off(96, 0, 60).end();
    const auto valid = midiFile(0, 96, {good});

    auto truncated = valid;
    truncated.resize(truncated.size() - 3);
    auto oversized = valid;
    oversized[18] = 0x7F;  // track length far beyond the file
    MidiTrackBytes abuse;  // data bytes before any status byte
    abuse.event(0, {0x3C, 0x64}).end();
    MidiTrackBytes drumsOnly;
    drumsOnly.on(0, 9, 36).off(10, 9, 36).end();
    MidiTrackBytes hugeVlq;
    hugeVlq.bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100};
    MidiTrackBytes badData;
    badData.on(0, 0, 60).event(0, {0x90, 0xC0, 100}).end();
    MidiTrackBytes cutSysex;
    cutSysex.event(0, {0xF0, 0x7F, 1, 2});

    // Track events start at byte 22 (a 14-byte header, an 8-byte chunk header).
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a standard MIDI file"},
        {"not MIDI", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "not a standard MIDI file"},
        {"truncated", truncated, "chunk length beyond the end of the file at byte 18"},
        {"header only", std::vector<uint8_t>(valid.begin(), valid.begin() + 14), "truncated track at byte 14"},
        {"oversized length", oversized, "chunk length beyond the end of the file at byte 18"},
        {"running status abuse", midiFile(0, 96, {abuse}), "running status without a status byte at byte 23"},
        {"zero division", midiFile(0, 0, {good}), "zero time division at byte 12"},
        {"zero SMPTE ticks a frame", midiFile(0, 0xE700, {good}), "zero time division at byte 12"},
        {"five-byte delta", midiFile(0, 96, {hugeVlq}), "bad delta time at byte 22"},
        {"data byte with top bit", midiFile(0, 96, {badData}), "data byte out of range (0xC0) at byte 28"},
        {"system exclusive past the end", midiFile(0, 96, {cutSysex}), "truncated system exclusive message at byte 24"},
        {"drums only", midiFile(0, 96, {drumsOnly}), "no notes outside the drum channel"},
        {"format 3", midiFile(3, 96, {good}), "unknown format at byte 8"},
    };
    for (const Case& c : cases) {
        const ImportedSong s = import(c.bytes);
        EXPECT_EQ(s.error, c.reason) << c.what;
        EXPECT_TRUE(s.song.notes.empty()) << c.what;
    }
    EXPECT_TRUE(import(valid).ok());
}

// What other readers read is read here too: stray system messages inside a
// track are stepped over with their data, running status outlives meta and
// system exclusive events, and senseless tempo events are ignored.
TEST(MidiImport, ReadsPastWhatOtherReadersReadPast) {
    // C4, then E4 under the running status of C4's note-on, with one
    // message between them.
    auto tune = [](std::initializer_list<uint8_t> between) {
        MidiTrackBytes t;
        t.on(0, 0, 60).event(96, {60, 0});
        t.event(0, between);
        t.event(0, {64, 100}).event(96, {64, 0}).end();
        return midiFile(0, 96, {t});
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"time code quarter frame", tune({0xF1, 0x15})},
        {"song position", tune({0xF2, 0x01, 0x02})},
        {"song select", tune({0xF3, 0x05})},
        {"undefined F4", tune({0xF4})},
        {"tune request", tune({0xF6})},
        {"timing clock", tune({0xF8})},
        {"active sensing", tune({0xFE})},
        {"a meta event", tune({0xFF, 0x01, 0x02, 'h', 'i'})},
        {"system exclusive", tune({0xF0, 0x02, 0x7E, 0xF7})},
        {"zero tempo", tune({0xFF, 0x51, 0x03, 0, 0, 0})},
        {"two-byte tempo", tune({0xFF, 0x51, 0x02, 0x07, 0xA1})},
    };
    for (const Case& c : cases) {
        const ImportedSong s = import(c.bytes);
        ASSERT_TRUE(s.ok()) << c.what << ": " << s.error;
        EXPECT_EQ(chart(s), "0.000 C4 1.000; 1.000 E4 1.000; ") << c.what;
        EXPECT_DOUBLE_EQ(s.song.bpm, 120) << c.what;
    }
}

TEST(MidiImport, StackedNotesPairInLinearTime) {
    // 200 000 note-ons on one key, then as many note-offs: pairing that
    // searched or shifted a list per note-off would take many seconds.
    MidiTrackBytes t;
    const int n = 200000;
    t.on(0, 0, 60);
    for (int i = 1; i < n; ++i) t.event(0, {60, 100});
    t.event(96, {60, 0});
    for (int i = 1; i < n; ++i) t.event(1, {60, 0});
    t.end();
    const auto bytes = midiFile(0, 96, {t});
    const auto start = std::chrono::steady_clock::now();
    const ImportedSong s = import(bytes);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(s.ok()) << s.error;
    ASSERT_EQ(s.song.notes.size(), size_t(n));
    // First on, first off: the first note ends at beat 1, the last a tick
    // short of beat 1 + (n - 1) / 96.
    EXPECT_DOUBLE_EQ(s.song.notes.front().duration, 1);
    EXPECT_NEAR(s.song.notes.back().duration, 1 + double(n - 1) / 96, 1e-9);
    EXPECT_LT(seconds, 1.0);
}

TEST(MidiImport, ACallToCancelStopsTheReading) {
    MidiTrackBytes t;
    for (int i = 0; i < 300000; ++i) t.on(0, 0, 60).off(1, 0, 60);
    t.end();
    const auto bytes = midiFile(0, 96, {t});
    std::atomic<bool> cancel{true};
    const ImportedSong s = importMidiSong(bytes.data(), bytes.size(), "tune.mid", -1, &cancel);
    EXPECT_EQ(s.error, lido::play::kReadCancelled);
    EXPECT_TRUE(s.song.notes.empty());
}

// The tune, as a musician would pick it: each case a small file whose parts
// differ in one of the things that tell a melody from its accompaniment.
TEST(MidiImport, PicksTheTuneAsAMusicianWould) {
    auto line = [](const char* name, int channel, std::initializer_list<int> keys, int repeats = 1) {
        MidiTrackBytes t;
        t.name(name);
        for (int r = 0; r < repeats; ++r)
            for (int k : keys) t.on(0, channel, k).off(96, channel, k);
        return t.end();
    };
    auto chords = [](const char* name, int channel, std::initializer_list<std::initializer_list<int>> list, int repeats) {
        MidiTrackBytes t;
        t.name(name);
        for (int r = 0; r < repeats; ++r)
            for (const auto& chord : list) {
                for (int k : chord) t.on(0, channel, k);
                bool first = true;
                for (int k : chord) {
                    t.off(first ? 192 : 0, channel, k);
                    first = false;
                }
            }
        return t.end();
    };
    const std::initializer_list<int> tune = {60, 62, 64, 65, 67, 69, 67, 65, 64, 62, 60, 72};
    struct Case {
        const char* rule;
        std::vector<MidiTrackBytes> tracks;
        const char* chosen;
    } cases[] = {
        {"one note at a time beats chords, though the chords have more notes",
         {chords("Piano", 0, {{60, 64, 67}, {62, 65, 69}, {64, 67, 71}}, 4), line("Voice", 1, tune)},
         "Voice"},
        {"the upper line beats a lower one of as many notes",
         {line("Cello", 0, {48, 50, 52, 53, 55, 57, 55, 53, 52, 50, 48, 55}), line("Violin", 1, tune)},
         "Violin"},
        {"a singable middle beats a higher line out of any voice's reach",
         {line("Piccolo", 0, {96, 98, 100, 101, 103, 105, 103, 101, 100, 98, 96, 108}), line("Flute", 1, tune)},
         "Flute"},
        {"a piano's right hand in chords beats its left hand's single-note bass",
         {chords("Right hand", 0, {{64, 72}, {65, 74}, {67, 76}}, 4), line("Left hand", 1, {36, 43, 38, 45}, 3)},
         "Right hand"},
        {"a singable middle beats a bass line with more notes",
         {line("Bass", 0, {36, 38, 40, 41}, 5), line("Lead", 1, tune)},
         "Lead"},
        {"between lines in one register the busier wins",
         {line("Oboe", 0, tune), line("Clarinet", 1, {59, 60, 62, 64, 65, 67, 65, 64}, 3)},
         "Clarinet"},
        {"a few high notes are no tune",
         {line("Bells", 0, {76, 79}), line("Voice", 1, {55, 57, 59, 60, 62, 64, 62, 60, 59, 57}, 2)},
         "Voice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const ImportedSong s = import(midiFile(1, 96, c.tracks));
        ASSERT_TRUE(s.ok()) << s.error;
        EXPECT_EQ(s.candidates[s.chosen].name, c.chosen);
    }
}

TEST(MidiImport, TrackEntriesShowRangeAndChordShareAndReadableNames) {
    MidiTrackBytes latin1;  // "Spår 5" as a Latin-1 file writes it
    latin1.name("Sp\xE5r 5").on(0, 0, 60).off(96, 0, 60).on(0, 0, 67).off(96, 0, 67).end();
    MidiTrackBytes utf8;
    utf8.name("Fl\xC3\xB6te").on(0, 1, 72).off(96, 1, 72).end();
    MidiTrackBytes piano;  // two-note chords, then one note alone
    piano.name("\x01Piano\t ");
    piano.on(0, 2, 48).on(0, 2, 55).off(96, 2, 48).off(0, 2, 55).on(0, 2, 52).off(96, 2, 52).end();
    MidiTrackBytes unnamed;
    unnamed.on(0, 3, 45).off(96, 3, 45).end();
    const ImportedSong s = import(midiFile(1, 96, {latin1, utf8, piano, unnamed}));
    ASSERT_TRUE(s.ok()) << s.error;
    ASSERT_EQ(s.candidates.size(), 4u);
    EXPECT_EQ(s.candidates[0].label, "Sp\xC3\xA5r 5 (2 notes, C4\u2013G4)");
    EXPECT_EQ(s.candidates[1].label, "Fl\xC3\xB6te (1 note, C5\u2013C5)");
    EXPECT_EQ(s.candidates[2].label, "Piano (3 notes, C3\u2013G3, 67% chords)");
    EXPECT_EQ(s.candidates[3].label, "Track 4 (1 note, A2\u2013A2)");
}

TEST(MidiImport, SilenceBeforeTheTuneIsCutToLessThanABeat) {
    // The melody enters 67.4 beats in (33.7 s at 120 BPM); an accompaniment
    // plays from the start.
    MidiTrackBytes pad;
    pad.name("Pad").on(0, 0, 48).on(0, 0, 52).on(0, 0, 55).off(96 * 70, 0, 48).off(0, 0, 52).off(0, 0, 55).end();
    MidiTrackBytes voice;
    voice.name("Voice").on(6470, 1, 64).off(96, 1, 64).on(0, 1, 65).off(96, 1, 65).end();
    const ImportedSong s = import(midiFile(1, 96, {pad, voice}));
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(s.candidates[s.chosen].name, "Voice");
    ASSERT_EQ(s.song.notes.size(), 2u);
    EXPECT_NEAR(s.song.notes[0].time, 6470.0 / 96 - 67, 1e-9);
    EXPECT_NEAR(s.song.notes[1].time, 6566.0 / 96 - 67, 1e-9);
}

}  // namespace

namespace {

MidiTrackBytes& meter(MidiTrackBytes& t, uint32_t delta, int numerator, int power) {
    return t.event(delta, {0xFF, 0x58, 4, uint8_t(numerator), uint8_t(power), 24, 8});
}

}  // namespace

TEST(MidiImport, BarsFollowTheTimeSignaturesAndTheTempoMap) {
    // Two bars of 4/4 at 120 BPM, then 3/4; from the 4th bar 60 BPM, where
    // the tune enters.
    MidiTrackBytes t;
    meter(t, 0, 4, 2).tempo(0, 500000);
    meter(t, 8 * 96, 3, 2);                  // bar 3 at tick 768
    t.tempo(3 * 96, 1000000);                // bar 4 at tick 1056
    t.on(0, 0, 60).off(6 * 96, 0, 60).end();  // to the end of bar 5
    const ImportedSong s = import(midiFile(0, 96, {t}));
    ASSERT_TRUE(s.ok()) << s.error;
    // The tune starts at tick 1056, 11 beats at 120 BPM: the whole beats of
    // silence before it are cut, so it lies at song beat 0 and bar 1 at -11.
    // Bars of 3/4 at 60 BPM last 6 song beats (of 500 ms).
    ASSERT_EQ(s.song.bars.size(), 5u);
    const double starts[] = {-11, -7, -3, 0, 6};
    const double lengths[] = {4, 4, 3, 6, 6};
    const int beats[] = {4, 4, 3, 3, 3};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(s.song.bars[i].start, starts[i], 1e-9);
        EXPECT_NEAR(s.song.bars[i].length, lengths[i], 1e-9);
        EXPECT_EQ(s.song.bars[i].beats, beats[i]);
    }
}

TEST(MidiImport, TheOtherPartsBecomeTheBandWithTheirProgramsAndTheDrumKits) {
    MidiTrackBytes lead, keys, kit;
    lead.name("Lead").on(0, 0, 72).off(96, 0, 72).end();
    keys.name("Keys");
    keys.event(0, {0xB1, 0, 8}).event(0, {0xC1, 4});            // bank 8, program 4 on channel 2
    keys.event(0, {0xB2, 7, 90}).on(0, 2, 60).off(96, 2, 60);    // a second channel in the track
    keys.on(0, 1, 64).event(48, {0xE1, 0, 80}).off(48, 1, 64).end();
    kit.event(0, {0xC9, 25}).on(96, 9, 36).off(24, 9, 36).end();
    const ImportedSong s = import(midiFile(1, 96, {lead, keys, kit}));
    ASSERT_TRUE(s.ok()) << s.error;
    ASSERT_TRUE(s.song.band);
    const auto& band = *s.song.band;
    std::vector<std::string> names;
    for (const auto& part : band.parts) names.push_back(part.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Keys ch 2", "Keys ch 3", "Drums"}));
    EXPECT_TRUE(band.parts[2].drums());
    // Every preset the file can reach, with the fallback to bank 0 and the
    // kits of the drum bank.
    const std::vector<std::pair<int, int>> presets = {{0, 0}, {0, 4}, {8, 4}, {128, 0}, {128, 25}};
    EXPECT_EQ(band.presets, presets);
    // In time order, at one moment controllers before note ends before starts;
    // the lead's own notes are not the band's.
    double last = -1e9;
    int noteOns = 0;
    for (const auto& e : band.events) {
        EXPECT_GE(e.beat, last);
        last = e.beat;
        if (e.isNoteOn()) {
            ++noteOns;
            EXPECT_NE(e.channel(), 0);
        }
    }
    EXPECT_EQ(noteOns, 3);
    EXPECT_EQ(band.events.front().status, 0xB1);
}
