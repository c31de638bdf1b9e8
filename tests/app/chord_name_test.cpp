// The chord readout's naming of held notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/ChordName.h"

namespace {

using lido::chordName;

struct Case {
    std::vector<std::string> held;  // in the order pressed
    const char* shown;
};

TEST(ChordName, NamesWhatIsHeld) {
    const Case cases[] = {
        {{}, "---"},
        {{"C4"}, "C"},
        {{"F#3"}, "F#"},
        {{"C3", "C4"}, "C"},
        {{"G3", "C4"}, "G-C"},
        {{"C4", "G4"}, "C-G"},  // a fifth is still two names
        {{"C4", "C#4"}, "C-C#"},
        {{"C4", "E4", "G4"}, "C"},
        {{"E4", "G4", "C5"}, "C"},  // found on the third candidate root
        {{"A3", "C4", "E4"}, "Am"},
        {{"B3", "D4", "F4"}, "Bdim"},
        {{"C4", "F4", "G4"}, "Fsus2"},  // also sus4 on C; sus2 is tried first
        {{"C4", "F4", "G#4"}, "Fm"},
        {{"D4", "G4", "A4"}, "Gsus2"},
        {{"G3", "B3", "D4", "F4"}, "G7"},
        {{"C4", "E4", "G4", "B4"}, "Cmaj7"},
        {{"C4", "E4", "G4", "D5"}, "Cadd9"},
        {{"C4", "D#4", "F#4", "A4"}, "Cdim7"},
        {{"A4", "C4", "D#4", "F#4"}, "Adim7"},  // symmetric: the first pressed root wins
        {{"C4", "D4", "E4"}, "C D E"},
        {{"C4", "E4", "G4", "B4", "D5"}, "C E G B D"},
        {{"C4", "E4", "G4", "C5", "E5"}, "C"},  // five notes, three pitches
        {{"C4", "C3", "E3", "E4", "G4", "A2"}, "Am7"},
    };
    for (const Case& c : cases) {
        std::string held;
        for (const auto& n : c.held) held += n + " ";
        EXPECT_EQ(chordName(c.held), c.shown) << "held: " << held;
    }
}

TEST(ChordName, TableOrderDecidesFirstThenPressingOrder) {
    // C, E, G, A in every order: only the minor seventh on A fits.
    std::vector<std::string> notes{"A3", "C4", "E4", "G4"};
    std::sort(notes.begin(), notes.end());
    do {
        EXPECT_EQ(chordName(notes), "Am7") << notes[0] << notes[1] << notes[2] << notes[3];
    } while (std::next_permutation(notes.begin(), notes.end()));

    // C, D, G is sus2 on C and sus4 on G: sus2 comes first in the table.
    EXPECT_EQ(chordName({"C4", "D4", "G4"}), "Csus2");
    EXPECT_EQ(chordName({"G3", "C4", "D4"}), "Csus2");
    // Augmented triads are symmetric: the first pressed fitting root names them.
    EXPECT_EQ(chordName({"E4", "G#4", "C5"}), "Eaug");
    EXPECT_EQ(chordName({"C4", "E4", "G#4"}), "Caug");
    EXPECT_EQ(chordName({"G#3", "C4", "E4"}), "G#aug");
}

TEST(ChordName, TheLowestMidiOctaveKeepsItsMinusSign) {
    EXPECT_EQ(chordName({"C-1"}), "C-");
    EXPECT_EQ(chordName({"C-1", "C4"}), "C--C");
    // C-, E, G would be a C major triad, but C- has no pitch number.
    EXPECT_EQ(chordName({"C-1", "E4", "G4"}), "C- E G");
    EXPECT_EQ(chordName({"E4", "G4", "B-1", "C5"}), "E G B- C");
}

}  // namespace
