/*
 * Implements an automatable parameter that is scheduled on the control thread and rendered on the
 * render thread. Each scheduling call is checked and applied to mirror_, a control-side copy of
 * the event list. The same change is then posted as a command for timeline_, which the render
 * thread reads. Posted commands call unsettle, which drops the render side's caches and resets the
 * owner's hold horizon. process computes each quantum once: a held constant, a cached segment
 * between events, or a full timeline render, then adds audio-rate modulation and clamps. last_
 * carries the latest value back to the control side.
 */
#include "webaudio/AudioParam.h"

#include <algorithm>
#include <cmath>

#include "webaudio/AudioNode.h"
#include "webaudio/BaseAudioContext.h"
#include "webaudio/dsp/VectorKernels.h"

namespace wa {

namespace {
// Room for what a voice schedules at once plus a batch of passed events.
constexpr size_t kInitialCapacity = 24 + ParamTimeline::kPruneBatch;

// Where moving values are written, one slot after the other.
struct ValueRing {
    // Slots are handed out in turn, so a pointer returned by process stays valid until
    // kValuesInFlight more takes on the same thread.
    alignas(64) float slots[AudioParam::kValuesInFlight][kRenderQuantum];
    unsigned next = 0;
    float* take() { return slots[next++ % AudioParam::kValuesInFlight]; }
};
// thread_local, so each rendering thread has its own ring and no slot is shared between threads.
thread_local ValueRing valueRing;
}  // namespace

AudioParam::AudioParam(AudioNode& owner, const char* name, float defaultValue, float minValue, float maxValue,
                       AutomationRate rate)
    : owner_(owner),
      name_(name),
      default_(defaultValue),
      min_(minValue),
      max_(maxValue),
      rate_(rate),
      last_(defaultValue),
      mirror_(kInitialCapacity, owner.context().sampleRate()),
      renderCapacity_(kInitialCapacity),
      renderRate_(rate),
      timeline_(kInitialCapacity, owner.context().sampleRate()) {
    mirror_.setBaseValue(defaultValue);
    timeline_.setBaseValue(defaultValue);
}

AudioParam::~AudioParam() = default;

BaseAudioContext& AudioParam::context() const { return owner_.context(); }

void AudioParam::setAutomationRate(AutomationRate rate) {
    rate_ = rate;
    context().post([this, rate] {
        // The k-rate and a-rate paths in process keep different cached state, so the caches are
        // dropped along with the switch.
        renderRate_ = rate;
        unsettle();
    });
}

void AudioParam::releaseFinishedCurves(double now) {
    // The render thread reads a curve's values only before its end time, and
    // its clock is never behind the one read here.
    std::erase_if(curves_, [now](const OwnedCurve& c) { return c.endTime < now; });
}

void AudioParam::growRenderTimelineIfNeeded() {
    // The render side keeps up to as many passed events as it has to come.
    if (2 * mirror_.size() + 2 + ParamTimeline::kPruneBatch <= renderCapacity_) return;
    renderCapacity_ *= 2;
    std::vector<ParamEvent> bigger;
    // The allocation happens here on the control thread; the posted command only swaps storage.
    bigger.reserve(renderCapacity_);
    context().post([this, bigger = std::move(bigger)]() mutable {
        timeline_.moveInto(bigger);  // the old storage goes back with the command
        unsettle();
    });
}

Result AudioParam::schedule(ParamEvent e) {
    const double now = context().currentTime();
    // Passed events and finished curves are dropped first, so both the check and the growth test
    // see only what is still to come.
    mirror_.prune(now);
    releaseFinishedCurves(now);
    e.callTime = now;
    e.callValue = mirror_.valueAt(now);
    // On failure neither timeline changes and nothing is posted.
    if (Result r = mirror_.check(e); !r) return r;
    mirror_.insert(e);
    // The growth command is posted before the insert command, so timeline_ has room when the
    // insert runs.
    growRenderTimelineIfNeeded();
    context().post([this, e] {
        timeline_.insert(e);
        unsettle();
    });
    return Result::ok();
}

Result AudioParam::setValue(float v) {
    if (!std::isfinite(v)) return Result::fail(Error::InvalidValue, "value must be finite");
    mirror_.prune(context().currentTime());
    // With events pending, the value is scheduled at the current time. Otherwise the base value is
    // set directly, and last_ takes the clamped value at once so a read right after sees it.
    if (!mirror_.empty()) return setValueAtTime(v, context().currentTime());
    mirror_.assignValue(v);
    last_.store(std::clamp(v, min_, max_), std::memory_order_relaxed);
    context().post([this, v] {
        timeline_.assignValue(v);
        unsettle();
    });
    return Result::ok();
}

Result AudioParam::setValueAtTime(float value, double time) {
    ParamEvent e;
    e.type = ParamEventType::SetValue;
    e.value = value;
    e.time = time;
    return schedule(e);
}

Result AudioParam::linearRampToValueAtTime(float value, double endTime) {
    ParamEvent e;
    e.type = ParamEventType::LinearRamp;
    e.value = value;
    e.time = endTime;
    return schedule(e);
}

Result AudioParam::exponentialRampToValueAtTime(float value, double endTime) {
    ParamEvent e;
    e.type = ParamEventType::ExponentialRamp;
    e.value = value;
    e.time = endTime;
    return schedule(e);
}

Result AudioParam::setTargetAtTime(float target, double startTime, double timeConstant) {
    ParamEvent e;
    e.type = ParamEventType::SetTarget;
    e.value = target;
    e.time = startTime;
    e.timeConstant = timeConstant;
    return schedule(e);
}

Result AudioParam::setValueCurveAtTime(const std::vector<float>& values, double startTime, double duration) {
    auto owned = std::make_shared<const std::vector<float>>(values);
    ParamEvent e;
    e.type = ParamEventType::ValueCurve;
    e.time = startTime;
    e.duration = duration;
    e.curve = owned->data();
    e.curveLength = static_cast<uint32_t>(owned->size());
    // An empty curve ends at 0.
    e.value = owned->empty() ? 0.f : owned->back();
    if (Result r = schedule(e); !r) return r;
    // Kept only once scheduling succeeds; a rejected curve's copy is freed on return. Its end
    // time, startTime + duration, is what releaseFinishedCurves compares against.
    curves_.push_back({std::move(owned), startTime + duration});
    return Result::ok();
}

Result AudioParam::cancelScheduledValues(double cancelTime) {
    if (!std::isfinite(cancelTime) || cancelTime < 0)
        return Result::fail(Error::InvalidTime, "cancel time must be finite and not negative");
    mirror_.cancelScheduledValues(cancelTime);
    context().post([this, cancelTime] {
        timeline_.cancelScheduledValues(cancelTime);
        unsettle();
    });
    return Result::ok();
}

Result AudioParam::cancelAndHoldAtTime(double cancelTime) {
    if (!std::isfinite(cancelTime) || cancelTime < 0)
        return Result::fail(Error::InvalidTime, "cancel time must be finite and not negative");
    mirror_.cancelAndHoldAtTime(cancelTime);
    growRenderTimelineIfNeeded();
    context().post([this, cancelTime] {
        timeline_.cancelAndHoldAtTime(cancelTime);
        unsettle();
    });
    return Result::ok();
}

void AudioParam::unsettle() {
    // Forces the next process call through the timeline. paramMoved makes the owner's
    // paramsHeldThrough false, so advanceParams runs again.
    settled_ = false;
    holdsUntil_ = 0;
    segment_.kind = ParamSegment::Kind::None;
    owner_.paramMoved();
}

void AudioParam::beginModulation(const RenderQuantum& q) {
    // Zeroes once per quantum index, so several sources added in one quantum accumulate.
    if (modulatedQuantum_ != q.index) {
        modulatedQuantum_ = q.index;
        modulation_.zero();
    }
}

void AudioParam::addModulation(const AudioBus& bus) {
    modulation_.sumFrom(bus, ChannelInterpretation::Speakers);
}

const float* AudioParam::process(const RenderQuantum& q, bool& constant) {
    // A second call in the same quantum returns the cached pointer and flag without computing
    // again.
    if (computedQuantum_ == q.index) {
        constant = constant_;
        return current_;
    }
    computedQuantum_ = q.index;
    const bool modulated = modulatedQuantum_ == q.index && !modulation_.silent;
    if (!modulated && (settled_ || q.frame + static_cast<int64_t>(kRenderQuantum) <= holdsUntil_)) {
        // Nothing is scheduled, or nothing before the end of this quantum:
        // held_ still holds the value.
        constant = constant_ = true;
        return current_ = &held_;
    }
    bool c;
    // Infinite bounds mean the range is unknown, which forces the clamp below. The segment path
    // inverts them so its render can narrow them.
    float lo = -INFINITY, hi = INFINITY;
    float* values = valueRing.take();
    if (renderRate_ == AutomationRate::KRate) {
        timeline_.prune(q.time());
        values[0] = timeline_.kRateValue(q.frame, q.sampleRate, carried_);
        c = true;
    } else if (segment_.covers(q.frame, kRenderQuantum)) {
        // Between events: the event list is not read at all.
        lo = INFINITY;
        hi = -INFINITY;
        segment_.render(values, kRenderQuantum, lo, hi);
        c = false;
    } else {
        timeline_.prune(q.time());
        c = timeline_.render(q.frame, q.sampleRate, kRenderQuantum, values, lo, hi);
        const int64_t next = q.frame + static_cast<int64_t>(kRenderQuantum);
        // A constant quantum clears the cached segment; otherwise the segment at the next
        // quantum's start is cached for the calls that follow.
        if (c) segment_.kind = ParamSegment::Kind::None;
        else segment_ = timeline_.segmentAt(next, q.sampleRate);
    }
    if (modulated) {
        const float* m = modulation_.data;
        if (c) {
            const float v = values[0];
            for (size_t i = 0; i < kRenderQuantum; ++i) values[i] = v + m[i];
        } else {
            for (size_t i = 0; i < kRenderQuantum; ++i) values[i] += m[i];
        }
        c = false;
    }
    // A k-rate parameter stays constant even when modulated: only values[0], the value plus the
    // first modulation sample, is kept.
    if (renderRate_ == AutomationRate::KRate) c = true;
    if (c) {
        held_ = values[0];
        // A constant result lives in held_ rather than a ring slot, which is what the fast path
        // returns later.
        values = &held_;
    }
    current_ = values;
    if (c && !modulated) settleArrivedTarget(q.time());
    const size_t n = c ? 1 : kRenderQuantum;
    // Automation values are checked when scheduled; only audio-rate input
    // can bring a NaN in.
    if (modulated)
        for (size_t i = 0; i < n; ++i)
            if (std::isnan(values[i])) values[i] = default_;
    // Clamping is skipped only when rendered bounds are known and lie within range. A parameter
    // whose min and max both lie beyond ±3e38 is never clamped.
    const bool inRange = !modulated && lo >= min_ && hi <= max_;
    if ((min_ > -3.0e38f || max_ < 3.0e38f) && !inRange) vectorKernels().clamp(values, min_, max_, n);
    constant_ = c;
    constant = c;
    // An empty, unmodulated timeline sends later quanta down the fast path until unsettle runs.
    settled_ = timeline_.empty() && !modulated;
    holdsUntil_ = c && !modulated && renderRate_ == AutomationRate::ARate
                      ? timeline_.holdsUntil(q.frame + static_cast<int64_t>(kRenderQuantum) - 1, q.sampleRate)
                      : 0;
    // Relaxed order suffices here because last_ is read only as a value.
    last_.store(values[n - 1], std::memory_order_relaxed);
    return values;
}

void AudioParam::settleArrivedTarget(double now) {
    // A SetTarget that has reached its target holds it for good; without it
    // the parameter takes the settled path until something is scheduled.
    if (timeline_.size() != 1) return;
    const ParamEvent& e = timeline_.event(0);
    if (e.type == ParamEventType::SetTarget && e.time <= now && held_ == e.value) timeline_.holdFrom(e.value);
}

}  // namespace wa
