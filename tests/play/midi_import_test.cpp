// Standard MIDI Files as songs: timing, the melody track, octaves, and the
// files that must be refused.
#include <gtest/gtest.h>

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

TEST(MidiImport, FormatOnePicksTheBusiestNonDrumTrackUnlessAnotherIsChosen) {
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
    EXPECT_EQ(s.candidates[0].label, "Bass (2 notes)");
    EXPECT_EQ(s.candidates[1].label, "Lead (5 notes)");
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
    MidiTrackBytes t;
    t.on(500, 0, 60).off(250, 0, 60).end();
    const ImportedSong s = import(midiFile(0, uint16_t((0x100 - 25) << 8 | 40), {t}));
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(chart(s), "1.000 C4 0.500; ");
}

TEST(MidiImport, HostileFilesTakeTheErrorPath) {
    MidiTrackBytes good;
    good.on(0, 0, 60).off(96, 0, 60).end();
    const auto valid = midiFile(0, 96, {good});

    auto truncated = valid;
    truncated.resize(truncated.size() - 3);
    auto oversized = valid;
    oversized[18] = 0x7F;  // track length far beyond the file
    MidiTrackBytes abuse;  // data bytes before any status byte
    abuse.event(0, {0x3C, 0x64}).end();
    MidiTrackBytes afterMeta;  // running status does not survive a meta event
    afterMeta.on(0, 0, 60).tempo(0, 500000).event(0, {0x3C, 0}).end();
    MidiTrackBytes zeroTempo;
    zeroTempo.tempo(0, 0).end();
    MidiTrackBytes drumsOnly;
    drumsOnly.on(0, 9, 36).off(10, 9, 36).end();
    MidiTrackBytes hugeVlq;
    hugeVlq.bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100};
    MidiTrackBytes badData;
    badData.event(0, {0x90, 0xC0, 100}).end();

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a standard MIDI file"},
        {"not MIDI", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "not a standard MIDI file"},
        {"truncated", truncated, "chunk length beyond the end of the file"},
        {"header only", std::vector<uint8_t>(valid.begin(), valid.begin() + 14), "truncated track"},
        {"oversized length", oversized, "chunk length beyond the end of the file"},
        {"running status abuse", midiFile(0, 96, {abuse}), "running status without a status byte"},
        {"running status after meta", midiFile(0, 96, {afterMeta}), "running status without a status byte"},
        {"zero division", midiFile(0, 0, {good}), "zero time division"},
        {"zero SMPTE ticks a frame", midiFile(0, 0xE700, {good}), "zero time division"},
        {"zero tempo", midiFile(0, 96, {zeroTempo}), "zero tempo"},
        {"five-byte delta", midiFile(0, 96, {hugeVlq}), "bad delta time"},
        {"data byte with top bit", midiFile(0, 96, {badData}), "data byte out of range"},
        {"drums only", midiFile(0, 96, {drumsOnly}), "no notes outside the drum channel"},
        {"format 3", midiFile(3, 96, {good}), "unknown format"},
    };
    for (const Case& c : cases) {
        const ImportedSong s = import(c.bytes);
        EXPECT_EQ(s.error, c.reason) << c.what;
        EXPECT_TRUE(s.song.notes.empty()) << c.what;
    }
    EXPECT_TRUE(import(valid).ok());
}

}  // namespace
