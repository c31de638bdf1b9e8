/*
 * Checks that noteToFrequency gives equal-tempered pitches for a capital letter, optional sharp
 * and one-digit octave, and 440 Hz for any other string, to within a thousandth of a hertz.
 */
#include <gtest/gtest.h>

#include "audio/NoteFrequency.h"

namespace {

TEST(NoteToFrequency, EqualTemperedForNoteNamesAnd440ForAnythingElse) {
    struct Case {
        const char* note;
        double hz;
    };
    // A0 sits four octaves under A4, so its expected 27.5 is 440 divided by 16.
    const Case cases[] = {
        {"A4", 440},       {"C4", 261.6256},  {"A#3", 233.0819}, {"C0", 16.3516},  {"B9", 15804.266},
        {"F#3", 184.9972}, {"G#2", 103.8262}, {"E5", 659.2551},  {"A0", 27.5},
        // Not note names: flats, negative or two-digit octaves, other letters.
        {"C-1", 440},      {"Db4", 440},      {"C10", 440},      {"H2", 440},      {"", 440},
        {"c4", 440},       {"A", 440},        {"A#", 440},       {"A4 ", 440},     {"#4", 440},
    };
    for (const Case& c : cases) EXPECT_NEAR(lido::noteToFrequency(c.note), c.hz, 1e-3) << c.note;
}

}  // namespace
