#include "HingeAngle.h"

#include <cmath>
#include <numbers>

namespace bridge {

namespace {

// Below this share of gravity across the hinge the direction is noise.
constexpr double minimumAcrossHinge = 0.35;

bool acrossHingeIsUsable(const Vec3& v) {
    const double across = std::hypot(v[1], v[2]);
    const double whole = std::hypot(v[0], across);
    return whole > 0 && across >= minimumAcrossHinge * whole;
}

}  // namespace

std::optional<double> hingeAngleDegrees(const Vec3& base, const Vec3& display) {
    if (!acrossHingeIsUsable(base) || !acrossHingeIsUsable(display)) return std::nullopt;
    // Opening the lid turns the display's frame about the hinge relative to
    // the base's, so gravity turns the other way in it: the difference of the
    // two directions in the y-z plane is the opening angle less 180 degrees.
    const double baseDirection = std::atan2(base[2], base[1]);
    const double displayDirection = std::atan2(display[2], display[1]);
    double degrees = (displayDirection - baseDirection) * 180.0 / std::numbers::pi + 180.0;
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0) degrees += 360.0;
    if (degrees >= 360.0) degrees -= 360.0;
    return degrees;
}

}  // namespace bridge
