#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "webaudio/ParamSegment.h"
#include "webaudio/Result.h"

namespace wa {

enum class ParamEventType : uint8_t { SetValue, LinearRamp, ExponentialRamp, SetTarget, ValueCurve };

struct ParamEvent {
    // Doubles first, then the floats and flags: no padding between them.
    double time = 0;          // start; for a ramp, the time it arrives at `value`
    double timeConstant = 0;  // SetTarget
    double duration = 0;      // ValueCurve
    double callTime = 0;      // when a ramp was scheduled (with callValue, the value then)
    const float* curve = nullptr;

    // Derived by the timeline: where this event starts from. For a ramp the
    // start of its line or curve; for anything else the value just before it.
    double startTime = 0;
    int64_t firstFrame = 0;   // the first frame at or after `time`
    double frameRatio = 0;    // SetTarget: how much of the distance to the target is left after a frame

    float value = 0;          // value, ramp end value or target; for a curve its last value
    float callValue = 0;
    float startValue = 0;
    float quantumStep = 0;    // SetTarget at k-rate: the share of the distance covered in a quantum
    uint32_t curveLength = 0;
    ParamEventType type = ParamEventType::SetValue;
    bool leading = false;     // first in the timeline, with no value assigned before

    bool isRamp() const {
        return type == ParamEventType::LinearRamp || type == ParamEventType::ExponentialRamp;
    }
};

// The automation events of one AudioParam, sorted by time, with the value
// they produce at any time. The same class serves the control thread (to
// validate calls) and the render thread (to compute values); it never
// allocates once constructed, so the owner must keep size() < capacity().
class ParamTimeline {
public:
    // Passed events are dropped once they are as many as the events still
    // to come: a timeline holds at most twice those, plus up to this many
    // passed between two prunes.
    static constexpr size_t kPruneBatch = 64;

    explicit ParamTimeline(size_t capacity = 16, double sampleRate = 48000);

    size_t size() const { return events_.size(); }
    size_t capacity() const { return events_.capacity(); }
    bool empty() const { return events_.empty(); }
    const ParamEvent& event(size_t i) const { return events_[i]; }

    float baseValue() const { return base_; }
    void setBaseValue(float v);
    // The application set the value directly: to the browser engines that
    // is an event at that moment, so no later event leads the timeline.
    void assignValue(float v);

    // Checks an event against the timeline without changing anything.
    Result check(const ParamEvent& e) const;
    void insert(const ParamEvent& e);
    void cancelScheduledValues(double t);
    void cancelAndHoldAtTime(double t);
    // Forgets what can no longer affect values at or after `now`.
    void prune(double now);
    // Render side: the value holds at `v` from now on (a SetTarget that has
    // arrived); what comes next starts from it as from a directly set value.
    void holdFrom(float v);

    float valueAt(double t) const;

    // Values for frames frame0 .. frame0+n-1, at the timeline's own sample
    // rate (events keep their frames and ratios for it). Returns true when every frame
    // has the same value (then only out[0] is meaningful). [lo, hi] holds
    // every value written (infinite when it is not known).
    bool render(int64_t frame0, double sampleRate, size_t n, float* out, float& lo, float& hi) const;

    // The ramp or approach in force from `frame` on, with its running state
    // at that frame, as render() would compute it there; Kind::None where
    // only render() can say (a hold, a curve, an arrived target).
    ParamSegment segmentAt(int64_t frame, double sampleRate) const;

    // Given a value that held through `frame`, the first frame after it at
    // which the value may change (INT64_MAX when nothing will change it).
    int64_t holdsUntil(int64_t frame, double sampleRate) const;

    // The value of a k-rate parameter for the quantum starting at frame0;
    // `carried` is the value of the quantum before, updated here.
    float kRateValue(int64_t frame0, double sampleRate, float& carried) const;

    // Growth: the events move into `storage` (which has more capacity) and
    // `storage` receives the old buffer, to be freed elsewhere.
    void moveInto(std::vector<ParamEvent>& storage);

private:
    size_t lastStartedAt(double t) const;  // index + 1 of the last event with time <= t; 0 if none
    float evaluate(size_t started, double t) const;
    float kRateStep(int64_t frame0, double sampleRate, float carried) const;
    float holdValue(const ParamEvent& e, double t) const;  // event e in force at t (not a pending ramp)
    float rampValue(const ParamEvent& e, double t) const;
    void refreshFrom(size_t i);
    void placeOnFrames(ParamEvent& e) const;  // sets firstFrame and frameRatio

    std::vector<ParamEvent> events_;
    mutable size_t hint_ = 0;  // where the last search ended
    float base_ = 0;
    bool assigned_ = false;
    double sampleRate_;
};

}  // namespace wa
