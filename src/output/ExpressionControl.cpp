/*
 * Maps each expression control to its id and MIDI controller number through one table, and turns
 * an expression in [0, 1] into the MIDI messages that carry it on a channel. expressionStep picks
 * the step's resolution and expressionMessages splits that step into one or two messages, so both
 * must be given the same control and fine flag. pitchBendRangeMessages is sent on its own, before
 * any bend, to fix the receiver's range.
 */
#include "output/ExpressionControl.h"

#include <algorithm>
#include <cmath>

namespace lido {
namespace {

struct ControlEntry {
    ExpressionControl control;
    const char* id;
    int controller;  // -1: not a controller
};

constexpr ControlEntry kControls[] = {
    {ExpressionControl::Cc1, "cc1", 1},         {ExpressionControl::Cc2, "cc2", 2},
    {ExpressionControl::Cc11, "cc11", 11},      {ExpressionControl::Cc74, "cc74", 74},
    {ExpressionControl::PitchBend, "pitchbend", -1}, {ExpressionControl::Pressure, "pressure", -1},
};

// Linear search over six rows, one per enum value; a control not in the table would fall back to
// the first row, CC 1.
const ControlEntry& entryOf(ExpressionControl control) {
    for (const ControlEntry& e : kControls)
        if (e.control == control) return e;
    return kControls[0];
}

constexpr int kFineOffset = 32;
constexpr int kCentre = 64;

// A 7-bit bend spread over the 14-bit range with its centre kept at 8192
// and its top reaching 16383.
int bendOfCoarseStep(int step) {
    const int msb = std::clamp(step, 0, 127);
    // Only the upper half gets fine bits, so the centre stays exact. Step 64 gives 64<<7 = 8192;
    // step 127 gives 127<<7 | 63*127/63 = 16383; step 96 gives 12288 | 32*127/63 = 12352; any step
    // below 64 gets LSB 0.
    const int lsb = msb > kCentre ? (msb - kCentre) * 127 / (127 - kCentre) : 0;
    return (msb << 7) | lsb;
}

}  // namespace

std::optional<ExpressionControl> parseExpressionControl(std::string_view id) {
    for (const ControlEntry& e : kControls)
        if (id == e.id) return e.control;
    return std::nullopt;
}

const char* expressionControlId(ExpressionControl control) { return entryOf(control).id; }

bool hasFineForm(ExpressionControl control) {
    const int controller = entryOf(control).controller;
    // CC 1, 2 and 11 have fine parts at 33, 34 and 43; CC 74 plus 32 would be another controller,
    // and pressure's -1 fails the first test.
    return control == ExpressionControl::PitchBend || (controller >= 0 && controller < kFineOffset);
}

int expressionStep(double expression, ExpressionControl control, bool fine) {
    // NaN and infinity become 0. With CC 1, 0.5 gives lround(63.5) = 64 in 7 bits and
    // lround(8191.5) = 8192 in 14 bits.
    const double x = std::isfinite(expression) ? std::clamp(expression, 0.0, 1.0) : 0.0;
    const int top = fine && hasFineForm(control) ? 16383 : 127;
    return static_cast<int>(std::lround(x * top));
}

size_t expressionMessages(int step, ExpressionControl control, bool fine, int channel, MidiBytes out[2]) {
    // Narrowed again, so a CC 74 or pressure step is never split even when the caller asks for
    // fine.
    fine = fine && hasFineForm(control);
    switch (control) {
    case ExpressionControl::PitchBend:
        out[0] = pitchBendBytes(channel, fine ? step : bendOfCoarseStep(step));
        return 1;
    case ExpressionControl::Pressure:
        out[0] = channelPressureBytes(channel, step);
        return 1;
    default:
        break;
    }
    const int controller = entryOf(control).controller;
    if (!fine) {
        out[0] = controlChangeBytes(channel, controller, step);
        return 1;
    }
    // Coarse part first: step 8192 sends 64 on the controller, then 0 on controller + 32.
    out[0] = controlChangeBytes(channel, controller, step >> 7);
    out[1] = controlChangeBytes(channel, controller + kFineOffset, step & 0x7F);
    return 2;
}

size_t pitchBendRangeMessages(int channel, MidiBytes out[6]) {
    // Parameter 101/100 both 0 selects registered parameter 0, the bend sensitivity; data entry 6
    // carries semitones and 38 cents; 127/127 is the null parameter.
    constexpr int kParameterMsb = 101, kParameterLsb = 100, kDataMsb = 6, kDataLsb = 38, kNull = 127;
    constexpr int kSemitones = 2;
    out[0] = controlChangeBytes(channel, kParameterMsb, 0);
    out[1] = controlChangeBytes(channel, kParameterLsb, 0);
    out[2] = controlChangeBytes(channel, kDataMsb, kSemitones);
    out[3] = controlChangeBytes(channel, kDataLsb, 0);
    out[4] = controlChangeBytes(channel, kParameterMsb, kNull);
    out[5] = controlChangeBytes(channel, kParameterLsb, kNull);
    return 6;
}

}  // namespace lido
