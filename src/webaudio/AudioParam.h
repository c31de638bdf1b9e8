#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "webaudio/AudioBus.h"
#include "webaudio/ParamTimeline.h"
#include "webaudio/RenderQuantum.h"
#include "webaudio/Result.h"

namespace wa {

class BaseAudioContext;
class AudioNode;

enum class AutomationRate { ARate, KRate };

// An automatable value of a node. Control calls validate against a mirror of
// the timeline kept on the control thread, then hand the change to the
// render thread, whose own copy computes the values.
class AudioParam {
public:
    AudioParam(AudioNode& owner, const char* name, float defaultValue, float minValue, float maxValue,
               AutomationRate rate);
    ~AudioParam();
    AudioParam(const AudioParam&) = delete;
    AudioParam& operator=(const AudioParam&) = delete;

    const char* name() const { return name_; }
    AudioNode& owner() const { return owner_; }
    float defaultValue() const { return default_; }
    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    AutomationRate automationRate() const { return rate_; }
    void setAutomationRate(AutomationRate rate);

    // The last value the render thread computed (before any render: the
    // value set, or the default).
    float value() const { return last_.load(std::memory_order_relaxed); }
    Result setValue(float v);

    Result setValueAtTime(float value, double time);
    Result linearRampToValueAtTime(float value, double endTime);
    Result exponentialRampToValueAtTime(float value, double endTime);
    Result setTargetAtTime(float target, double startTime, double timeConstant);
    Result setValueCurveAtTime(const std::vector<float>& values, double startTime, double duration);
    Result cancelScheduledValues(double cancelTime);
    Result cancelAndHoldAtTime(double cancelTime);
    // Events still scheduled, as the control thread sees them.
    size_t scheduledEventCount() const { return mirror_.size(); }

    // Render thread --------------------------------------------------------
    // Values for this quantum: `constant` tells whether all frames share
    // values[0], and then only values[0] may be read. Computed once per
    // quantum however often it is asked. Moving values are written to a
    // small ring shared by every parameter the thread renders, so that they
    // stay in the nearest cache: they are read within the owner's own
    // process(), before kValuesInFlight - 1 other parameters have moved.
    const float* process(const RenderQuantum& q, bool& constant);
    static constexpr int kValuesInFlight = 8;
    // Audio-rate inputs, down-mixed to mono, added to the automation.
    void beginModulation(const RenderQuantum& q);
    void addModulation(const AudioBus& bus);
    // The frame before which the value holds, as far as the last quantum
    // computed tells (INT64_MAX: until something changes it; 0: it moves).
    int64_t heldUntil() const { return settled_ ? INT64_MAX : holdsUntil_; }

private:
    Result schedule(ParamEvent e);
    void growRenderTimelineIfNeeded();
    void releaseFinishedCurves(double now);
    void settleArrivedTarget(double now);
    // Render thread: the timeline changed; values must be computed again.
    void unsettle();
    BaseAudioContext& context() const;

    AudioNode& owner_;
    const char* name_;
    float default_, min_, max_;
    AutomationRate rate_;
    std::atomic<float> last_;

    // Control thread.
    ParamTimeline mirror_;
    size_t renderCapacity_;
    struct OwnedCurve {
        std::shared_ptr<const std::vector<float>> values;
        double endTime;
    };
    std::vector<OwnedCurve> curves_;

    // Render thread. What every quantum asks first sits in one line.
    alignas(64) uint64_t computedQuantum_ = UINT64_MAX;
    uint64_t modulatedQuantum_ = UINT64_MAX;
    int64_t holdsUntil_ = 0;  // a-rate, unmodulated: held_ holds for frames before this one
    const float* current_ = &held_;  // this quantum's values: held_, or a slot of the ring
    float held_ = 0;                 // the value while it is constant
    bool constant_ = true;
    bool settled_ = false;  // nothing scheduled and no modulation in the last quantum: held_ holds
    AutomationRate renderRate_;
    ParamSegment segment_;  // a-rate: the ramp or approach under way, rendered without the timeline
    ParamTimeline timeline_;
    float carried_ = 0;  // k-rate: the value of the last quantum
    MonoBus modulation_;
};

}  // namespace wa
