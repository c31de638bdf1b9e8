#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace wa {

// The stretch of a parameter's automation in force between two events, with
// its running state: a quantum inside it is rendered from these few numbers,
// without looking at the event list. A ramp or a SetTarget on its way runs
// here; anything else (holds, curves, boundaries) is left to the timeline.
struct ParamSegment {
    enum class Kind : uint8_t { None, Line, Exponential, Approach };

    Kind kind = Kind::None;
    float target = 0;        // Approach: the value approached
    int64_t frame = 0;       // the next frame to render
    int64_t endFrame = 0;    // the first frame the segment does not describe
    double value = 0;        // Line, Exponential: the value at `frame`; Approach: its distance from the target
    double step = 0;         // Line: added per frame; Exponential, Approach: ratio per frame
    double quantumStep = 0;  // Approach: the ratio over a full quantum

    // A SetTarget within e^-10 of its way to the target jumps there, checked
    // once per quantum, as the browser engines do; for a target of 0 the
    // bound is absolute. It also lets parameters fall back to the constant
    // fast path.
    static bool arrived(double diff, double target) {
        constexpr double kRelative = 4.539992976248485e-05;  // e^-10
        return target == 0 ? std::fabs(diff) < 1e-20 : std::fabs(diff) < kRelative * std::fabs(target);
    }

    // True when frames frame0 .. frame0+n-1 follow on from the last render
    // and lie within the segment (asked of every moving parameter every
    // quantum, so it is inline).
    bool covers(int64_t frame0, size_t n) const {
        if (kind == Kind::None || frame0 != frame || frame0 + static_cast<int64_t>(n) > endFrame) return false;
        return kind != Kind::Approach || !arrived(value, target);
    }
    // Writes n values, advances the running state and widens [lo, hi] to
    // hold what was written.
    void render(float* out, size_t n, float& lo, float& hi);
};

}  // namespace wa
