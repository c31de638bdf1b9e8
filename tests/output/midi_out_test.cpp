// What MIDI out sends, byte for byte, on a virtual clock: notes, sustain, the
// expression in each of its forms and at its rate, and the endings that leave
// no note on.
#include <gtest/gtest.h>

#include <algorithm>

#include "SentBytes.h"
#include "output/ExpressionControl.h"
#include "output/MidiBytes.h"
#include "output/MidiOut.h"
#include "time/VirtualScheduler.h"

namespace lido::test {
namespace {

// Records every message the MidiOut sends as hex text; scheduler is declared before out because
// out is built from it, and members are initialised in declaration order.
struct OutRig {
    VirtualScheduler scheduler;
    MidiOut out{scheduler};
    Messages sent;

    // Connecting here means whatever MidiOut sends on connecting or on later setup calls lands in
    // sent, which is why tests call take() before the part they check.
    OutRig() { connect(); }
    void connect() {
        out.connect([this](const uint8_t* bytes, size_t size) { sent.push_back(hex(bytes, size)); });
    }
    Messages take() { return std::exchange(sent, {}); }
};

// Numbers run from C-1 = 0 in twelves per octave: C4 = 5 × 12 = 60, C#3 = 4 × 12 + 1 = 49, G9 = 10
// × 12 + 7 = 127, so G#9 (128) is out of range; E#, B#, H, a lowercase letter and a missing octave
// are refused.
TEST(MidiOutBytes, NoteNamesBecomeMidiNumbers) {
    const struct {
        const char* name;
        std::optional<int> number;
    } cases[] = {
        {"C4", 60}, {"A4", 69}, {"C#3", 49}, {"C-1", 0}, {"B-1", 11}, {"G9", 127}, {"C8", 108},
        {"G#9", std::nullopt}, {"E#4", std::nullopt}, {"B#2", std::nullopt}, {"H4", std::nullopt},
        {"C", std::nullopt}, {"C10", std::nullopt}, {"c4", std::nullopt}, {"", std::nullopt}, {"C-2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(midiNumberOfNote(c.name), c.number) << c.name;
}

// Steps run 0–127 at 7 bits and 0–16383 at 14: 0.5 gives 64 (40) and 8192 (40 00), and 0.25 at 14
// bits gives 4096 = 32 × 128 (20 00). A fine CC puts its LSB on controller + 32 (01→21, 0B→2B),
// the bend sends LSB first, and pressure has one data byte.
TEST(MidiOutBytes, EachControlInEachFormSendsItsBytes) {
    using C = ExpressionControl;
    const struct {
        C control;
        bool fine;
        double value;
        Messages bytes;
    } cases[] = {
        {C::Cc1, false, 0.5, {"B0 01 40"}},
        {C::Cc1, false, 1.0, {"B0 01 7F"}},
        {C::Cc1, true, 0.5, {"B0 01 40", "B0 21 00"}},
        {C::Cc1, true, 0.25, {"B0 01 20", "B0 21 00"}},
        {C::Cc1, true, 0.3, {"B0 01 26", "B0 21 33"}},  // 4915 = 38 × 128 + 51
        {C::Cc2, true, 1.0, {"B0 02 7F", "B0 22 7F"}},
        {C::Cc11, false, 0.0, {"B0 0B 00"}},
        {C::Cc11, true, 1.0, {"B0 0B 7F", "B0 2B 7F"}},
        // CC 74 has no fine part in MIDI: 7 bits either way.
        {C::Cc74, false, 0.5, {"B0 4A 40"}},
        {C::Cc74, true, 0.5, {"B0 4A 40"}},
        // The bend: its centre at 0.5, its ends at 0 and 16383.
        {C::PitchBend, true, 0.5, {"E0 00 40"}},
        {C::PitchBend, true, 0.0, {"E0 00 00"}},
        {C::PitchBend, true, 1.0, {"E0 7F 7F"}},
        {C::PitchBend, false, 0.5, {"E0 00 40"}},
        {C::PitchBend, false, 1.0, {"E0 7F 7F"}},
        {C::PitchBend, false, 0.0, {"E0 00 00"}},
        {C::Pressure, false, 0.5, {"D0 40"}},
        {C::Pressure, true, 1.0, {"D0 7F"}},
    };
    for (const auto& c : cases) {
        MidiBytes messages[2];
        const int step = expressionStep(c.value, c.control, c.fine);
        // n is how many of the two slots were filled: two for a fine CC1, CC2 or CC11, one in
        // every other case shown.
        const size_t n = expressionMessages(step, c.control, c.fine, 1, messages);
        Messages got;
        for (size_t i = 0; i < n; ++i) got.push_back(hex(messages[i].data(), messages[i].size));
        EXPECT_EQ(got, c.bytes) << expressionControlId(c.control) << (c.fine ? " 14-bit " : " 7-bit ") << c.value;
    }
    // The 7-bit bend never goes down as the expression goes up.
    int last = -1;
    for (int step = 0; step <= 127; ++step) {
        MidiBytes m[2];
        expressionMessages(step, C::PitchBend, false, 1, m);
        // Rebuilds the 14-bit bend from its two 7-bit data bytes, LSB first; each 7-bit step must
        // land strictly above the one before.
        const int bend = m[0].bytes[1] | (m[0].bytes[2] << 7);
        EXPECT_GT(bend, last) << step;
        last = bend;
    }
}

TEST(MidiOutBytes, ControlIdsReadBack) {
    // Each id must parse and turn back into the same text; an unknown id and an empty one parse to
    // nothing.
    for (const char* id : {"cc1", "cc2", "cc11", "cc74", "pitchbend", "pressure"})
        EXPECT_STREQ(expressionControlId(*parseExpressionControl(id)), id);
    EXPECT_FALSE(parseExpressionControl("cc7"));
    EXPECT_FALSE(parseExpressionControl(""));
}

TEST(MidiOut, NotesGoOutOnTheChannelWithTheirVelocity) {
    OutRig rig;
    rig.out.setChannel(10);
    rig.take();
    // Channel 10 goes out as status 99, since channels count from 1 here; 0.8 × 127 = 101.6 rounds
    // to 102 (66).
    rig.out.noteOn(60, 0.8);
    rig.out.noteOn(64, 1.0);
    rig.out.noteOn(67, 0.0);  // a note-on never carries velocity 0
    rig.out.noteOff(64);
    rig.out.noteOff(62);  // never started: nothing
    rig.out.noteOn(60, 0.5);  // again: ended first, so no synth stacks two
    EXPECT_EQ(rig.take(), (Messages{"99 3C 66", "99 40 7F", "99 43 01", "89 40 00", "89 3C 00", "99 3C 40"}));
    EXPECT_TRUE(rig.out.holds(60));
    EXPECT_FALSE(rig.out.holds(64));
}

TEST(MidiOut, SustainSendsController64OnChange) {
    OutRig rig;
    rig.out.setSustain(true);
    // A repeat of the same state sends nothing; only the two changes go out.
    rig.out.setSustain(true);
    rig.out.setSustain(false);
    EXPECT_EQ(rig.take(), (Messages{"B0 40 7F", "B0 40 00"}));
}

TEST(MidiOut, ExpressionGoesOnlyOnAChangeOfItsStep) {
    OutRig rig;
    rig.out.setExpression(0.5);
    // Each 10 ms advance clears the rate limit, so every change goes at once: 0.501 × 127 = 63.6
    // rounds to 64 like 0.5, while 0.51 gives 64.8, so 65 (41).
    rig.scheduler.advance(10);
    rig.out.setExpression(0.501);  // the same 7-bit step
    rig.scheduler.advance(10);
    rig.out.setExpression(0.51);
    EXPECT_EQ(rig.take(), (Messages{"B0 01 40", "B0 01 41"}));
    // At 14 bits 0.51 is 8355 = 65 × 128 + 35, so MSB 41 and LSB 23.
    rig.out.setFine(true);  // the new form goes out in full at once
    EXPECT_EQ(rig.take(), (Messages{"B0 01 41", "B0 21 23"}));
}

TEST(MidiOut, AThousandChangesInATenthOfASecondSendAtMost51AndEndOnTheLast) {
    for (const bool fine : {false, true}) {
        OutRig rig;
        rig.out.setFine(fine);
        rig.take();
        const double start = rig.scheduler.monotonicMs();
        std::vector<double> sendTimes;
        rig.out.connect([&](const uint8_t* bytes, size_t size) {
            rig.sent.push_back(hex(bytes, size));
            // Only the MSB message (controller 01) is timed, so a fine value's two messages count
            // as one send.
            if (bytes[1] == 0x01) sendTimes.push_back(rig.scheduler.monotonicMs() - start);
        });
        double last = 0;
        for (int i = 0; i < 1000; ++i) {
            last = (i * 37 % 1000) / 999.0;
            rig.out.setExpression(last);
            rig.scheduler.advance(0.1);
        }
        rig.scheduler.advance(10);  // the trailing send
        SCOPED_TRACE(fine ? "14-bit" : "7-bit");
        // 1000 changes 0.1 ms apart span 100 ms; with at least 2 ms between sends that leaves at
        // most 50 gaps, hence 51 sends.
        EXPECT_LE(sendTimes.size(), 51u);
        EXPECT_GE(sendTimes.size(), 45u);  // and it does keep sending
        for (size_t i = 1; i < sendTimes.size(); ++i) EXPECT_GE(sendTimes[i] - sendTimes[i - 1], 2.0 - 1e-3);
        MidiBytes expected[2];
        const size_t n = expressionMessages(expressionStep(last, ExpressionControl::Cc1, fine), ExpressionControl::Cc1,
                                            fine, 1, expected);
        ASSERT_GE(rig.sent.size(), n);
        // The last n messages must be the final value's: first its MSB, then its LSB when fine.
        EXPECT_EQ(rig.sent[rig.sent.size() - n], hex(expected[0].data(), expected[0].size));
        if (n == 2) {
            EXPECT_EQ(rig.sent.back(), hex(expected[1].data(), expected[1].size));
        }
    }
}

TEST(MidiOut, ALoneChangeAfterAQuietSpellGoesAtOnce) {
    OutRig rig;
    // 0.2 × 127 = 25.4 gives 25 (19), which goes at once; 0.3 gives 38 (26), which goes out at the
    // 2 ms mark.
    rig.out.setExpression(0.2);
    rig.out.setExpression(0.3);  // within 2 ms: waits
    EXPECT_EQ(rig.take(), (Messages{"B0 01 19"}));
    rig.scheduler.advance(2);
    EXPECT_EQ(rig.take(), (Messages{"B0 01 26"}));
    rig.scheduler.advance(50);
    // After 50 ms of quiet, 0.4 × 127 = 50.8, so 51 (33), goes out at once.
    rig.out.setExpression(0.4);
    EXPECT_EQ(rig.take(), (Messages{"B0 01 33"}));
    // Back to the value sent before the wait ends: nothing more to say.
    rig.out.setExpression(0.5);
    rig.out.setExpression(0.4);
    rig.scheduler.advance(5);
    // 0.5 waited behind 0.4; returning to 0.4 before the wait ends leaves nothing pending.
    EXPECT_EQ(rig.take(), Messages{});
}

TEST(MidiOut, SwitchingTheChannelEndsTheNotesLeftOnTheOldOne) {
    OutRig rig;
    rig.out.setExpression(1.0);
    rig.out.noteOn(60, 0.8);
    rig.out.noteOn(67, 0.8);
    rig.out.setSustain(true);
    rig.take();
    rig.out.setChannel(3);
    // On the old channel (status nibble 0): both notes off, sustain off, all-notes-off (7B); then
    // the expression 1.0 (7F) restated on channel 3 (B2).
    EXPECT_EQ(rig.take(), (Messages{"80 3C 00", "80 43 00", "B0 40 00", "B0 7B 00", "B2 01 7F"}));
    rig.out.noteOff(60);  // its key comes up later: already ended
    EXPECT_EQ(rig.take(), Messages{});
}

TEST(MidiOut, PanicEndsEverythingOnAllSixteenChannels) {
    OutRig rig;
    rig.out.setChannel(2);
    rig.out.noteOn(48, 0.8);
    rig.take();
    rig.out.panic();
    Messages expected;
    for (int channel = 0; channel < 16; ++channel) {
        char text[16];
        // The held note 48 (30) is on channel index 1, so its note-off comes before that channel's
        // sustain-off and all-notes-off.
        if (channel == 1) expected.push_back("81 30 00");
        std::snprintf(text, sizeof text, "B%X 40 00", channel);
        expected.push_back(text);
        std::snprintf(text, sizeof text, "B%X 7B 00", channel);
        expected.push_back(text);
    }
    EXPECT_EQ(rig.take(), expected);
    EXPECT_EQ(rig.out.heldCount(), 0u);
}

TEST(MidiOut, APortSwitchEndsTheNotesOnTheOldPortOnly) {
    OutRig rig;
    rig.out.noteOn(60, 0.8);
    rig.out.setExpression(0.5);
    rig.take();
    Messages second;
    rig.out.connect([&](const uint8_t* bytes, size_t size) { second.push_back(hex(bytes, size)); });
    // The old sink gets the held note ended, sustain off and all-notes-off; the new one gets only
    // the current expression.
    EXPECT_EQ(rig.take(), (Messages{"80 3C 00", "B0 40 00", "B0 7B 00"}));
    EXPECT_EQ(second, (Messages{"B0 01 40"}));  // the new port learns where the lid is
}

TEST(MidiOut, ALostPortIsForgottenAndCleanedWhenItReturns) {
    OutRig rig;
    rig.out.setExpression(0.5);
    rig.out.noteOn(60, 0.8);
    rig.take();
    rig.out.lose();
    rig.out.noteOff(60);
    rig.out.setExpression(0.7);
    EXPECT_EQ(rig.take(), Messages{});
    // On resume the sink is cleaned with sustain off and all-notes-off, then the expression 0.7 ×
    // 127 = 88.9, so 89 (59), is restated; the note-off given while lost is not replayed.
    rig.out.resume([&](const uint8_t* bytes, size_t size) { rig.sent.push_back(hex(bytes, size)); });
    EXPECT_EQ(rig.take(), (Messages{"B0 40 00", "B0 7B 00", "B0 01 59"}));
}

TEST(MidiOut, PitchBendTellsTheSynthItsRangeFirst) {
    OutRig rig;
    rig.out.setExpression(0.5);
    rig.take();
    rig.out.setControl(ExpressionControl::PitchBend);
    // RPN 0 is selected (65 00, 64 00), set to 2 semitones and 0 cents (06 02, 26 00), deselected
    // with 7F 7F, then the bend at 0.5 = 8192 (00 40).
    EXPECT_EQ(rig.take(), (Messages{"B0 65 00", "B0 64 00", "B0 06 02", "B0 26 00", "B0 65 7F", "B0 64 7F",
                                    "E0 00 40"}));
}

TEST(MidiOut, NothingGoesOutWhileOff) {
    VirtualScheduler scheduler;
    MidiOut out(scheduler);
    out.noteOn(60, 0.8);
    out.setExpression(0.5);
    out.setSustain(true);
    out.panic();
    EXPECT_EQ(out.heldCount(), 0u);
    Messages sent;
    out.connect([&](const uint8_t* bytes, size_t size) { sent.push_back(hex(bytes, size)); });
    // Without a sink, the note, sustain and panic leave nothing to replay; connecting sends only
    // the expression, 0.5 giving 64 (40).
    EXPECT_EQ(sent, (Messages{"B0 01 40"}));  // only where the expression stands
}

}  // namespace
}  // namespace lido::test
