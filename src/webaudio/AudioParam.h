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
    // values[0]. Computed once per quantum however often it is asked.
    const float* process(const RenderQuantum& q, bool& constant);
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

    // Render thread.
    ParamTimeline timeline_;
    AutomationRate renderRate_;
    uint64_t computedQuantum_ = UINT64_MAX;
    uint64_t modulatedQuantum_ = UINT64_MAX;
    bool constant_ = true;
    bool settled_ = false;  // nothing scheduled and no modulation in the last quantum: values_[0] holds
    int64_t holdsUntil_ = 0;  // a-rate, unmodulated: values_[0] holds for frames before this one
    ParamSegment segment_;    // a-rate: the ramp or approach under way, rendered without the timeline
    float carried_ = 0;  // k-rate: the value of the last quantum
    MonoBus modulation_;
    alignas(64) float values_[kRenderQuantum];
};

}  // namespace wa
