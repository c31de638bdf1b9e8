#pragma once

#include <array>
#include <optional>

namespace bridge {

using Vec3 = std::array<double, 3>;

// The lid's opening angle in degrees, [0, 360), from the gravity readings of
// an accelerometer in the base and one in the display.
//
// Each reading is in its own panel's frame: x along the hinge, to the right;
// y across the panel (the base's towards the hinge, the display's away from
// it, up the screen); z out of the panel's face (the keyboard, the screen).
// A panel lying face up reads (0, 0, +g). Laid out flat, open at 180 degrees,
// the two frames coincide.
//
// Only the components across the hinge carry the angle; when the hinge
// points nearly straight up or down, gravity says nothing about it and there
// is no answer.
std::optional<double> hingeAngleDegrees(const Vec3& base, const Vec3& display);

}  // namespace bridge
