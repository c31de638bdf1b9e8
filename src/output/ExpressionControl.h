#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "output/MidiBytes.h"

namespace lido {

// What the expression is sent as: a controller, the pitch bend (± 2
// semitones around the centre) or the channel pressure.
enum class ExpressionControl { Cc1, Cc2, Cc11, Cc74, PitchBend, Pressure };

// The ids the selector and the stored setting use: "cc1", "cc2", "cc11",
// "cc74", "pitchbend", "pressure".
std::optional<ExpressionControl> parseExpressionControl(std::string_view id);
const char* expressionControlId(ExpressionControl control);

// Whether MIDI gives it a 14-bit form: the controllers 0-31 (with their
// fine part at 32-63) and the pitch bend. CC 74 and the channel pressure
// have none, and are always sent in 7 bits.
bool hasFineForm(ExpressionControl control);

// The expression in [0, 1] as the step that is sent: 0-127, or 0-16383 in
// the 14-bit form. Two values with the same step send the same bytes.
int expressionStep(double expression, ExpressionControl control, bool fine);

// The messages of one step on a channel: the controller (then its fine
// part at controller + 32 in the 14-bit form), the bend or the pressure.
// Returns how many of `out` it filled (1 or 2).
size_t expressionMessages(int step, ExpressionControl control, bool fine, int channel, MidiBytes out[2]);

// The bend range as the receiving synth should take it: registered
// parameter 0 set to 2 semitones, then the parameter deselected, so a later
// data entry changes nothing. Fills `out` and returns 6.
size_t pitchBendRangeMessages(int channel, MidiBytes out[6]);

}  // namespace lido
