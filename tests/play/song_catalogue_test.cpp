/*
 * Checks the built-in song catalogue against a table of expected shapes, pairing kShapes[k] with
 * songCatalogue()[k], so both must keep the same order. For each song it compares the metadata and
 * derives from the notes their count, distinct names, lowest and highest pitch, shortest duration
 * and end beat. Further tests check the repeated blocks the charts are built from, that charts
 * parse whole under a comma-decimal locale, that findSong yields null for an empty or unknown id,
 * and that the window's selector lists the songs in its own order.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "CommaLocale.h"
#include "app/AppTestSupport.h"
#include "play/NoteName.h"
#include "play/SongCatalogue.h"
#include "ui/MainWindow.h"

namespace {

using lido::play::findSong;
using lido::play::NoteEvent;
using lido::play::Song;
using lido::play::songCatalogue;

// Wraps noteNumber. The first test requires a non-negative number for every chart note, so a name
// it cannot read fails there.
int midiOf(const std::string& note) { return lido::play::noteNumber(note); }

// Expected summary of one chart. notes is the event count and names the count of distinct note
// strings. low and high are the extreme pitches, compared by note number. shortest is the smallest
// duration, and length is the beat where the last event ends.
struct Shape {
    const char* id;
    const char* name;
    double bpm;
    const char* instrument;
    const char* mode;
    const char* difficulty;
    const char* fx;  // amp/chorus/delay or ""
    int notes;
    int names;
    const char* low;
    const char* high;
    double shortest;
    double length;
};

// Rows are in catalogue order. For example, ode-to-joy has 30 events over 5 distinct names between
// C4 and G4, ending at beat 32.
const Shape kShapes[] = {
    {"seven-nation-army", "Seven Nation Army", 124, "guitar", "filter", "EASY", "crunch/off/off", 28, 5, "B3", "G4", 0.75, 55},
    {"smoke-on-the-water", "Smoke on the Water", 112, "guitar", "harmonics", "EASY", "overdrive/off/off", 24, 4, "G3", "C#4", 0.5, 38.5},
    {"ode-to-joy", "Ode to Joy", 108, "harmonium", "harmonics", "EASY", "", 30, 5, "C4", "G4", 0.5, 32},
    {"fur-elise", "Für Elise", 70, "piano", "filter", "MEDIUM", "", 26, 9, "C3", "E4", 0.5, 16.5},
    {"phantom-of-the-opera", "Phantom of the Opera", 140, "harmonium", "vibrato", "MEDIUM", "", 50, 10, "D3", "C5", 0.25, 29},
    {"doom-e1m1", "At Doom's Gate (E1M1)", 166, "guitar", "chaos", "HARD", "highgain/off/short", 49, 11, "E3", "E4", 0.25, 24.5},
    {"smells-like-teen-spirit", "Smells Like Teen Spirit", 117, "guitar", "filter", "MEDIUM", "overdrive/subtle/off", 61, 4, "F3", "C#4", 0.25, 39},
    {"twinkle-twinkle", "Twinkle Twinkle Little Star", 100, "piano", "pitch", "EASY", "", 42, 6, "C4", "A4", 1, 48},
    {"mary-had-a-little-lamb", "Mary Had a Little Lamb", 110, "piano", "volume", "EASY", "", 26, 4, "C4", "G4", 1, 30},
    {"take-five", "Take Five", 174, "piano", "filter", "HARD", "", 39, 7, "C#4", "C#5", 0.5, 32},
    {"enter-sandman", "Enter Sandman (Main Riff)", 123, "guitar", "chaos", "MEDIUM", "highgain/off/off", 34, 8, "E3", "B4", 0.25, 25},
    {"sweet-child-o-mine", "Sweet Child O' Mine (Intro)", 128, "guitar", "harmonics", "MEDIUM", "crunch/subtle/short", 32, 5, "C#4", "A4", 0.5, 16},
    {"stairway-to-heaven", "Stairway to Heaven (Intro)", 72, "guitar", "filter", "MEDIUM", "clean/off/off", 38, 12, "F3", "C5", 0.5, 20},
};

TEST(SongCatalogue, EverySongKeepsItsShapeAndTheChartInvariants) {
    // Checked first so that songCatalogue()[k] stays in range in the loop.
    ASSERT_EQ(songCatalogue().size(), std::size(kShapes));
    for (size_t k = 0; k < std::size(kShapes); ++k) {
        const Shape& shape = kShapes[k];
        const Song& song = songCatalogue()[k];
        SCOPED_TRACE(shape.id);
        EXPECT_EQ(song.id, shape.id);
        EXPECT_EQ(song.name, shape.name);
        EXPECT_FALSE(song.artist.empty());
        EXPECT_EQ(song.bpm, shape.bpm);
        EXPECT_EQ(song.instrument, shape.instrument);
        EXPECT_EQ(song.expressionMode, shape.mode);
        EXPECT_EQ(song.difficulty, shape.difficulty);
        // An empty amp stands for no effects chain and compares with "". Otherwise the three
        // settings are joined with slashes, e.g. "crunch/off/off".
        const std::string fx = song.amp.empty() ? "" : song.amp + "/" + song.chorus + "/" + song.delay;
        EXPECT_EQ(fx, shape.fx);

        const auto& notes = song.notes;
        // An assertion, since notes.back() below needs a non-empty chart; every row expects at
        // least 24 events.
        ASSERT_EQ(int(notes.size()), shape.notes);
        std::set<std::string> names;
        // Start values that any real note replaces on the first step.
        double shortest = 1e9, lastEnd = 0;
        int low = 999, high = -1;
        for (size_t i = 0; i < notes.size(); ++i) {
            const NoteEvent& n = notes[i];
            names.insert(n.note);
            const int midi = midiOf(n.note);
            ASSERT_GE(midi, 0) << n.note;
            low = std::min(low, midi);
            high = std::max(high, midi);
            shortest = std::min(shortest, n.duration);
            // Start times must lie on a quarter-beat grid: 2.75 gives 11 and passes, while 0.1
            // gives 0.4 and fails.
            EXPECT_EQ(n.time * 4, std::floor(n.time * 4)) << "time " << n.time;
            if (i > 0) {
                // Equal times are allowed for chords, but a start never moves back.
                EXPECT_LE(notes[i - 1].time, n.time) << "order at " << i;
            }
            lastEnd = std::max(lastEnd, n.time + n.duration);
        }
        EXPECT_EQ(int(names.size()), shape.names);
        EXPECT_EQ(low, midiOf(shape.low));
        EXPECT_EQ(high, midiOf(shape.high));
        EXPECT_EQ(shortest, shape.shortest);
        // Together with the lastEnd check, this requires the last event in order to be the one
        // that ends latest. An earlier long note ending after it would raise lastEnd above the
        // back's end.
        EXPECT_EQ(notes.back().time + notes.back().duration, shape.length) << "the last event ends last";
        EXPECT_EQ(lastEnd, shape.length);
        // C3 to C5, except the C#5 of take-five.
        for (const NoteEvent& n : notes)
            if (n.note != "C#5" || song.id != "take-five") {
                EXPECT_LE(midiOf(n.note), 72) << n.note;
            }
    }
}

TEST(SongCatalogue, StructuresTheChartsAreBuiltOn) {
    // seven-nation-army is the phrase four times.
    const auto phrase = lido::play::repeatedPhrase(3);
    // repeatedPhrase(3) starts at beat 3 and ends at 16, so the phrase spans 13 beats from its
    // argument.
    ASSERT_EQ(phrase.size(), 7u);
    EXPECT_EQ(phrase.front().time, 3);
    EXPECT_EQ(phrase.back().time + phrase.back().duration, 16);
    const Song& sna = *findSong("seven-nation-army");
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 7; ++i) {
            // Copy r is compared with the phrase at 14 * r. That puts copies at 0, 14, 28 and 42,
            // the last ending at 42 + 13 = 55, the shape's length, with 4 × 7 = 28 notes.
            const auto expected = lido::play::repeatedPhrase(14 * r)[i];
            EXPECT_EQ(sna.notes[7 * r + i].time, expected.time);
            EXPECT_EQ(sna.notes[7 * r + i].note, expected.note);
        }
    EXPECT_EQ(sna.notes.back().duration, 3);

    // Blocks repeated at fixed offsets.
    auto repeats = [](const char* id, size_t blockSize, double offset, size_t copies) {
        const Song& s = *findSong(id);
        for (size_t c = 1; c < copies; ++c)
            for (size_t i = 0; i < blockSize && c * blockSize + i < s.notes.size(); ++i) {
                EXPECT_EQ(s.notes[c * blockSize + i].note, s.notes[i].note) << id;
                EXPECT_EQ(s.notes[c * blockSize + i].time, s.notes[i].time + double(c) * offset) << id;
            }
    };
    repeats("smoke-on-the-water", 12, 20, 2);
    repeats("smells-like-teen-spirit", 16, 10, 4);
    repeats("take-five", 6, 5, 2);
    EXPECT_EQ(findSong("smells-like-teen-spirit")->notes.back().duration, 1.5);
    EXPECT_EQ(findSong("take-five")->notes.back().duration, 2.5);

    // Chords of phantom-of-the-opera at beats 11 and 13, single notes elsewhere.
    std::map<double, int> starts;
    // Counts notes per start time. Exact double keys work because quarter-beat times are exact in
    // binary.
    for (const auto& n : findSong("phantom-of-the-opera")->notes) ++starts[n.time];
    for (const auto& [time, count] : starts) EXPECT_EQ(count, time == 11 ? 3 : time == 13 ? 2 : 1) << time;

    // doom-e1m1 repeats one pitch a quarter beat apart.
    const auto& doom = findSong("doom-e1m1")->notes;
    int quarterRepeats = 0;
    for (size_t i = 1; i < doom.size(); ++i)
        if (doom[i].note == doom[i - 1].note && doom[i].time - doom[i - 1].time == 0.25) ++quarterRepeats;
    EXPECT_GE(quarterRepeats, 6);

    // enter-sandman: after the 8-note opening every note lies in octave 3.
    const auto& sandman = findSong("enter-sandman")->notes;
    EXPECT_EQ(sandman[8].time, 4);
    // back() is the name's last character, the octave digit.
    for (size_t i = 8; i < sandman.size(); ++i) EXPECT_EQ(sandman[i].note.back(), '3') << i;

    // Unbroken half-beat lines.
    for (const char* id : {"sweet-child-o-mine", "stairway-to-heaven"}) {
        const auto& line = findSong(id)->notes;
        // Each note starts half a beat after the previous one. stairway-to-heaven's 38 notes put
        // the last at 18.5, so with length 20 it lasts 1.5 beats.
        for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i].time, 0.5 * double(i)) << id;
    }
}

TEST(SongCatalogue, ChartsAreWholeUnderACommaLocale) {
    // A German desktop writes 0.5 as "0,5": no chart may lose notes there.
    lido::test::CommaLocale comma;
    ASSERT_TRUE(comma.active) << "the de_DE.UTF-8 locale is missing; scripts/install-deps.sh generates it";
    // A fresh build rather than songCatalogue(), so this parse runs with the comma locale in
    // force.
    const std::vector<Song> songs = lido::play::buildSongCatalogue();
    ASSERT_EQ(songs.size(), std::size(kShapes));
    for (size_t k = 0; k < songs.size(); ++k) {
        EXPECT_EQ(int(songs[k].notes.size()), kShapes[k].notes) << kShapes[k].id;
        EXPECT_EQ(songs[k].length(), kShapes[k].length) << kShapes[k].id;
    }
    // Events are separated by ";" and read as time, note and duration; each decimal must come back
    // whole.
    const auto chart = lido::play::parseChart("0.25 C4 1.5; 2 D#4 0.75");
    ASSERT_EQ(chart.size(), 2u);
    EXPECT_EQ(chart[0].time, 0.25);
    EXPECT_EQ(chart[0].duration, 1.5);
    EXPECT_EQ(chart[1].note, "D#4");
    EXPECT_EQ(chart[1].duration, 0.75);
}

TEST(SongCatalogue, FreePlayAndUnknownIdsAreNoSong) {
    EXPECT_EQ(findSong(""), nullptr);
    EXPECT_EQ(findSong("no-such-song"), nullptr);
    EXPECT_EQ(findSong("twinkle-twinkle")->artist, "Traditional");
    EXPECT_EQ(findSong("doom-e1m1")->artist.find(" / ") != std::string::npos, true);
}

TEST(SongCatalogue, SelectorListsEverySongUnderItsLabel) {
    lido::test::ensureApp();
    lido::ui::MainWindow window;
    const lido::ui::Element select = window.document().byId("song-select");
    const std::vector<std::pair<QString, QString>> expected = {
        {"", "Free Play"},
        {"twinkle-twinkle", "Twinkle Twinkle Little Star"},
        {"mary-had-a-little-lamb", "Mary Had a Little Lamb"},
        {"ode-to-joy", "Ode to Joy"},
        {"fur-elise", "Für Elise"},
        {"seven-nation-army", "Seven Nation Army"},
        {"smoke-on-the-water", "Smoke on the Water"},
        {"smells-like-teen-spirit", "Smells Like Teen Spirit"},
        {"enter-sandman", "Enter Sandman"},
        {"sweet-child-o-mine", "Sweet Child O' Mine"},
        {"stairway-to-heaven", "Stairway to Heaven"},
        {"take-five", "Take Five"},
        {"doom-e1m1", "DOOM - E1M1"},
        {"phantom-of-the-opera", "Phantom of the Opera"},
        {"open-midi-file", "Open MIDI File..."},
    };
    // Fifteen options: free play, the thirteen catalogue songs and the file entry. Labels may be
    // shorter than song names, e.g. "Enter Sandman".
    ASSERT_EQ(select.optionCount(), int(expected.size()));
    for (int i = 0; i < select.optionCount(); ++i) {
        EXPECT_EQ(select.optionValue(i), expected[i].first);
        EXPECT_EQ(select.optionText(i), expected[i].second);
        // Only indices 1 to 13 are catalogue ids; 0 and 14 are not songs.
        if (i > 0 && i < 14) {
            EXPECT_NE(findSong(expected[i].first.toStdString()), nullptr);
        }
    }
}

}  // namespace
