/*
 * Keeps one parameter's automation events sorted by time and turns them into values. insert and
 * the two cancel calls edit the list, and refreshFrom then recomputes each later event's start
 * time and value from its predecessor. The queries (valueAt, render, segmentAt, holdsUntil,
 * kRateValue) find the boundary with lastStartedAt, then evaluate either the ramp in progress or
 * the event last started. placeOnFrames fixes each event's first frame and SetTarget ratios once,
 * so render steps frame by frame without a pow or exp per frame. prune and holdFrom shrink the
 * list as time passes, folding what is gone into the base value.
 */
#include "webaudio/ParamTimeline.h"

#include <algorithm>
#include <cmath>

#include "webaudio/AudioBus.h"
#include "webaudio/dsp/VectorKernels.h"

namespace wa {
namespace {

// First frame whose time frame/sampleRate is at or after t.
int64_t firstFrameAtOrAfter(double t, double sampleRate) {
    if (t <= 0) return 0;
    double f = std::ceil(t * sampleRate);
    // Beyond 9e18 the cast to int64_t would overflow, so such a time counts as never reached.
    if (f > 9.0e18) return INT64_MAX;
    // ceil(t*sampleRate) can be a frame off through rounding in the product. The two loops settle
    // on the exact first frame by the same frame/sampleRate comparison that render uses to pass
    // events, so an event's boundary frame and the frame where render counts it as started agree.
    // Example: t = 0.5 at 48000 gives 24000, which both loops accept.
    auto frame = static_cast<int64_t>(f);
    while (frame > 0 && static_cast<double>(frame - 1) / sampleRate >= t) --frame;
    while (static_cast<double>(frame) / sampleRate < t) ++frame;
    return frame;
}

// Interpolates linearly between neighbouring points: pos runs from 0 at e.time to curveLength-1 at
// the curve's end. Example: three points over 2 s, 1 s in, gives pos 1 and exactly curve[1].
float curveValue(const ParamEvent& e, double t) {
    if (t >= e.time + e.duration) return e.value;
    const double pos = (e.curveLength - 1) * (t - e.time) / e.duration;
    const auto k = static_cast<uint32_t>(std::max(0.0, std::floor(pos)));
    // At or past the last point it returns that point, so curve[k+1] below is only read while k+1
    // < curveLength.
    if (k + 1 >= e.curveLength) return e.curve[e.curveLength - 1];
    const double frac = pos - k;
    return static_cast<float>(e.curve[k] + (e.curve[k + 1] - e.curve[k]) * frac);
}

}  // namespace

// insert fills this reserved capacity while the owner keeps size() below capacity().
ParamTimeline::ParamTimeline(size_t capacity, double sampleRate) : sampleRate_(sampleRate) { events_.reserve(capacity); }

void ParamTimeline::setBaseValue(float v) {
    base_ = v;
    // The first event starts from base_, and later start values are derived from it in turn, so
    // the whole list is refreshed.
    refreshFrom(0);
}

void ParamTimeline::assignValue(float v) {
    // Set before setBaseValue so the refresh it triggers already clears the first event's leading
    // flag.
    assigned_ = true;
    setBaseValue(v);
}

// Returns how many events have time <= t, which is also the index of the first event still to
// come. Example: times 0, 1, 2 and t = 1.5 give 2. The hint is clamped to the size and checked
// against the event before it, so a hint left stale by erasing falls through to the binary search.
size_t ParamTimeline::lastStartedAt(double t) const {
    // Time mostly moves forward a quantum at a time: try where the last
    // answer was before searching the whole schedule.
    const size_t n = events_.size();
    size_t h = std::min(hint_, n);
    if ((h == 0 || events_[h - 1].time <= t)) {
        for (int step = 0; step < 4; ++step) {
            if (h == n || events_[h].time > t) {
                hint_ = h;
                return h;
            }
            ++h;
        }
    }
    // upper_bound counts events at exactly t as started, so events sharing a time start together.
    auto it = std::upper_bound(events_.begin(), events_.end(), t,
                               [](double x, const ParamEvent& e) { return x < e.time; });
    hint_ = static_cast<size_t>(it - events_.begin());
    return hint_;
}

// x is the share of the ramp's span elapsed at t. Example: an exponential from 1 to 4, halfway
// through, gives 1 * 4^0.5 = 2.
float ParamTimeline::rampValue(const ParamEvent& e, double t) const {
    const double span = e.time - e.startTime;
    // A ramp with no span, or whose time has passed, yields its end value.
    if (span <= 0 || t >= e.time) return e.value;
    const double x = (t - e.startTime) / span;
    if (e.type == ParamEventType::LinearRamp)
        return static_cast<float>(e.startValue + (e.value - e.startValue) * x);
    // From 0, or towards a value of the other sign, the ratio would be zero or negative, so the
    // start value holds until the ramp's time.
    if (e.startValue == 0 || (e.startValue > 0) != (e.value > 0)) return e.startValue;
    return static_cast<float>(e.startValue * std::pow(double(e.value) / e.startValue, x));
}

float ParamTimeline::holdValue(const ParamEvent& e, double t) const {
    switch (e.type) {
    case ParamEventType::SetTarget:
        // The distance to the target shrinks by a factor e each time constant. Example: from 1
        // towards 0 with timeConstant 1, one second in gives about 0.368.
        return static_cast<float>(e.value + (e.startValue - e.value) *
                                                std::exp(-(t - e.time) / e.timeConstant));
    case ParamEventType::ValueCurve:
        return curveValue(e, t);
    default:
        return e.value;
    }
}

// A pending ramp governs from its startTime on, before its own time; otherwise the last started
// event holds, or base_ before any event.
float ParamTimeline::evaluate(size_t started, double t) const {
    if (started < events_.size()) {
        const ParamEvent& next = events_[started];
        if (next.isRamp() && t >= next.startTime) return rampValue(next, t);
    }
    if (started == 0) return base_;
    return holdValue(events_[started - 1], t);
}

float ParamTimeline::valueAt(double t) const { return evaluate(lastStartedAt(t), t); }

// Each event's leading flag, startTime and startValue depend only on its predecessor. Recomputing
// in order from i is therefore enough after a change at i, and events before i keep their values.
void ParamTimeline::refreshFrom(size_t i) {
    for (; i < events_.size(); ++i) {
        ParamEvent& e = events_[i];
        const ParamEvent* p = i ? &events_[i - 1] : nullptr;
        e.leading = i == 0 && !assigned_;
        if (e.isRamp()) {
            if (!p) {
                // A ramp with nothing before it runs from the moment it was scheduled, at the
                // value the parameter had then.
                e.startTime = e.callTime;
                e.startValue = e.callValue;
            } else if (p->type == ParamEventType::SetTarget) {
                // A ramp after a SetTarget that had not begun when the ramp was
                // scheduled takes its place; one that had begun starts from
                // where the SetTarget had got to.
                if (p->time < e.callTime) {
                    e.startTime = e.callTime;
                    e.startValue = holdValue(*p, e.callTime);
                } else {
                    e.startTime = p->time;
                    e.startValue = p->startValue;
                }
            } else if (p->type == ParamEventType::ValueCurve) {
                // After a curve, a ramp begins where the curve ends, from its last value.
                e.startTime = p->time + p->duration;
                e.startValue = p->value;
            } else {
                // After a SetValue or another ramp, it begins from that event's time and value.
                e.startTime = p->time;
                e.startValue = p->value;
            }
        } else {
            // An event starts from the value the browser engines carry into
            // it: the one written at the frame before its first frame, or, on
            // a quantum boundary, the one already advanced to that frame.
            e.startTime = e.time;
            if (!p) {
                e.startValue = base_;
            } else {
                int64_t frame = e.firstFrame;
                // Example: firstFrame 300 reads the predecessor at frame 299, while firstFrame 256
                // reads it at 256. The max below keeps the time from falling before the
                // predecessor's own time.
                if (frame % 128 != 0) --frame;
                const double from = static_cast<double>(frame) / sampleRate_;
                e.startValue = holdValue(*p, std::max(from, p->time));
            }
        }
    }
}

Result ParamTimeline::check(const ParamEvent& e) const {
    if (!std::isfinite(e.time) || !std::isfinite(e.value))
        return Result::fail(Error::InvalidValue, "time and value must be finite");
    if (e.time < 0) return Result::fail(Error::InvalidTime, "time must not be negative");
    if (e.type == ParamEventType::SetTarget && !(e.timeConstant > 0 && std::isfinite(e.timeConstant)))
        return Result::fail(Error::InvalidValue, "time constant must be positive");
    if (e.type == ParamEventType::ValueCurve) {
        if (!e.curve || e.curveLength < 2)
            return Result::fail(Error::InvalidState, "a value curve needs at least two values");
        if (!(e.duration > 0) || !std::isfinite(e.duration))
            return Result::fail(Error::InvalidValue, "curve duration must be positive");
        for (uint32_t k = 0; k < e.curveLength; ++k)
            if (!std::isfinite(e.curve[k])) return Result::fail(Error::InvalidValue, "curve values must be finite");
        // Existing events strictly inside the new curve's span are refused; one exactly at its
        // start or end is allowed.
        for (const ParamEvent& x : events_)
            if (x.time > e.time && x.time < e.time + e.duration)
                return Result::fail(Error::NotSupported, "a value curve may not overlap other events");
    }
    // Likewise a new event strictly inside an existing curve is refused, but one at the curve's
    // start or end passes.
    for (const ParamEvent& x : events_)
        if (x.type == ParamEventType::ValueCurve && e.time > x.time && e.time < x.time + x.duration)
            return Result::fail(Error::NotSupported, "an event may not fall inside a value curve");
    if (e.type == ParamEventType::ExponentialRamp) {
        if (e.value == 0) return Result::fail(Error::InvalidValue, "an exponential ramp cannot reach 0");
        // The value the ramp would start from, were it inserted.
        const size_t at = lastStartedAt(e.time);
        float from;
        if (at == 0) from = e.callValue;
        else {
            const ParamEvent& p = events_[at - 1];
            // A SetTarget predecessor counts by the value it starts from, any other by its value.
            // A start of exactly 0 passes this test.
            from = p.type == ParamEventType::SetTarget ? p.startValue : p.value;
        }
        if ((from < 0 && e.value > 0) || (from > 0 && e.value < 0))
            return Result::fail(Error::InvalidValue, "an exponential ramp cannot cross 0");
    }
    return Result::ok();
}

void ParamTimeline::placeOnFrames(ParamEvent& e) const {
    e.firstFrame = firstFrameAtOrAfter(e.time, sampleRate_);
    if (e.type == ParamEventType::SetTarget) {
        // frameRatio is the share of the distance left after one frame, and quantumStep the share
        // covered over kRenderQuantum frames. Example: 48000 Hz and timeConstant 0.1 give
        // exp(-1/4800) ≈ 0.99979, and for a 128-frame quantum 1 - exp(-128/4800) ≈ 0.0263.
        e.frameRatio = std::exp(-1.0 / (sampleRate_ * e.timeConstant));
        e.quantumStep = static_cast<float>(1.0 - std::exp(-double(kRenderQuantum) / (sampleRate_ * e.timeConstant)));
    }
}

void ParamTimeline::insert(const ParamEvent& e) {
    // Placing the event after any existing events of equal time keeps same-time events in call
    // order. Nothing here validates; check() is the separate test.
    const size_t at = lastStartedAt(e.time);
    ParamEvent placed = e;
    placeOnFrames(placed);
    events_.insert(events_.begin() + static_cast<std::ptrdiff_t>(at), placed);
    refreshFrom(at);
}

void ParamTimeline::cancelScheduledValues(double t) {
    // The list is sorted, so this finds the start of the tail. Earlier events never depend on
    // later ones, so nothing needs refreshing.
    auto it = std::find_if(events_.begin(), events_.end(), [t](const ParamEvent& e) { return e.time >= t; });
    events_.erase(it, events_.end());
}

void ParamTimeline::cancelAndHoldAtTime(double t) {
    const size_t next = lastStartedAt(t);  // first event strictly after t
    // A ramp already moving at t is cut short: its end becomes t at the value reached then. Its
    // start stays, so values before t are unchanged.
    if (next < events_.size() && events_[next].isRamp() && t >= events_[next].startTime) {
        ParamEvent& r = events_[next];
        r.value = rampValue(r, t);
        r.time = t;
        placeOnFrames(r);
        events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(next) + 1, events_.end());
        return;
    }
    events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(next), events_.end());
    if (next == 0) return;
    const ParamEvent& p = events_[next - 1];
    // A SetTarget or an unfinished curve would keep changing after t, so a SetValue at t freezes
    // the value reached. Example: a SetTarget at 1 s from 0 to 1 with timeConstant 1, cancelled at
    // 2 s, holds about 0.632.
    const bool moving = p.type == ParamEventType::SetTarget ||
                        (p.type == ParamEventType::ValueCurve && t < p.time + p.duration);
    if (!moving) return;
    ParamEvent hold;
    hold.type = ParamEventType::SetValue;
    hold.time = t;
    hold.value = holdValue(p, t);
    placeOnFrames(hold);
    events_.push_back(hold);
    refreshFrom(next);
}

void ParamTimeline::prune(double now) {
    const size_t started = lastStartedAt(now);
    if (started == 0) return;
    size_t keep = started - 1;
    // keep indexes the event in force at now; everything before it is history.
    ParamEvent& last = events_[keep];
    if (last.isRamp()) {
        // A finished ramp holds its end value, like a SetValue.
        last.type = ParamEventType::SetValue;
    }
    // A SetValue that is the last event leaves nothing to come, so its value becomes the base and
    // the list empties.
    if (last.type == ParamEventType::SetValue && keep + 1 == events_.size()) {
        base_ = last.value;
        events_.clear();
        return;
    }
    // Events before `keep` no longer matter; they are dropped once they are
    // at least as many as the events kept, so that a long schedule is shifted
    // down about once per event passed in all, not once per few dozen.
    if (keep > 0 && keep * 2 >= events_.size()) {
        // Example: with 10 events, keep 5 drops the first 5, while keep 4 moves nothing yet.
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(keep));
        // The new first event's startValue is the value just before it, which is what base_ must
        // yield while nothing has started.
        base_ = events_[0].startValue;
    }
}

void ParamTimeline::holdFrom(float v) {
    events_.clear();
    base_ = v;
    // With assigned_ set, a later first event is not leading, so a k-rate SetTarget aligns to the
    // boundary before its time.
    assigned_ = true;
}

float ParamTimeline::kRateValue(int64_t frame0, double sampleRate, float& carried) const {
    // carried is updated in place, and each quantum builds on the one before. Calls must therefore
    // come in quantum order for a k-rate SetTarget to follow its curve.
    carried = kRateStep(frame0, sampleRate, carried);
    return carried;
}

float ParamTimeline::kRateStep(int64_t frame0, double sampleRate, float carried) const {
    const double t = static_cast<double>(frame0) / sampleRate;
    const size_t started = lastStartedAt(t);
    // No events, or a first event that has not started and is not a ramp, leave the base value.
    if (events_.empty() || (started == 0 && !events_[0].isRamp())) return base_;
    if (started < events_.size()) {
        const ParamEvent& next = events_[started];
        if (next.isRamp() && t >= next.startTime) return rampValue(next, t);
    }
    if (started == 0) return base_;
    const ParamEvent& cur = events_[started - 1];
    if (cur.type != ParamEventType::SetTarget) return holdValue(cur, t);
    // A k-rate SetTarget moves once per quantum, in single precision, from
    // the quantum boundary at or after its time when it leads the timeline
    // and from the boundary before it otherwise, as the browser engines
    // compute it.
    const double quanta = cur.time * sampleRate / 128.0;
    const double grid = (cur.leading ? std::ceil(quanta) : std::floor(quanta)) * 128.0 / sampleRate;
    // Example: at 48000 Hz a SetTarget at 0.01 s lies at 3.75 quanta, so the grid is frame 512
    // when leading and 384 otherwise. Quanta starting at or before the grid keep startValue.
    if (t <= grid) return cur.startValue;
    if (ParamSegment::arrived(double(carried) - cur.value, cur.value)) return cur.value;
    // Each quantum covers quantumStep of the remaining distance from the carried value.
    return carried + (cur.value - carried) * cur.quantumStep;
}

// The segment runs until the next event's first frame. For a line, step is the change per frame:
// 1/48000 for 0 to 1 over a second at 48000 Hz. For an exponential, step is the per-frame ratio.
// For an approach, value holds the distance from the target rather than the value.
ParamSegment ParamTimeline::segmentAt(int64_t frame, double sampleRate) const {
    ParamSegment s;
    const double t = static_cast<double>(frame) / sampleRate;
    const size_t started = lastStartedAt(t);
    const ParamEvent* next = started < events_.size() ? &events_[started] : nullptr;
    const ParamEvent* cur = started ? &events_[started - 1] : nullptr;
    s.frame = frame;
    s.endFrame = next ? next->firstFrame : INT64_MAX;
    if (next && next->isRamp() && t >= next->startTime) {
        const double x0 = (t - next->startTime) / (next->time - next->startTime);
        const double framesPerSpan = 1.0 / (sampleRate * (next->time - next->startTime));
        if (next->type == ParamEventType::LinearRamp) {
            const double span = double(next->value) - next->startValue;
            s.kind = ParamSegment::Kind::Line;
            s.value = next->startValue + span * x0;
            s.step = span * framesPerSpan;
        } else if (next->startValue != 0 && (next->startValue > 0) == (next->value > 0)) {
            const double ratio = double(next->value) / next->startValue;
            s.kind = ParamSegment::Kind::Exponential;
            s.value = next->startValue * std::pow(ratio, x0);
            s.step = std::pow(ratio, framesPerSpan);
        }
    } else if (cur && cur->type == ParamEventType::SetTarget) {
        const double diff = (double(cur->startValue) - cur->value) * std::exp(-(t - cur->time) / cur->timeConstant);
        if (!ParamSegment::arrived(diff, cur->value)) {
            s.kind = ParamSegment::Kind::Approach;
            s.target = cur->value;
            s.value = diff;
            s.step = cur->frameRatio;
            s.quantumStep = std::pow(cur->frameRatio, double(kRenderQuantum));
        }
    }
    return s;
}

int64_t ParamTimeline::holdsUntil(int64_t frame, double sampleRate) const {
    const double t = static_cast<double>(frame) / sampleRate;
    const size_t started = lastStartedAt(t);
    if (started > 0) {
        // A curve may hold a level for a while and then move on.
        const ParamEvent& cur = events_[started - 1];
        // Inside a curve any frame may differ, so only the next frame is promised.
        if (cur.type == ParamEventType::ValueCurve && t < cur.time + cur.duration) return frame + 1;
    }
    if (started == events_.size()) return INT64_MAX;
    const ParamEvent& next = events_[started];
    // A ramp starts moving at its startTime, which can precede its own time. The result is never
    // earlier than frame + 1.
    const double change = next.isRamp() ? std::min(next.startTime, next.time) : next.time;
    return std::max(frame + 1, firstFrameAtOrAfter(change, sampleRate));
}

void ParamTimeline::moveInto(std::vector<ParamEvent>& storage) {
    // assign copies into storage's own buffer; the swap then gives that buffer to events_ and
    // leaves storage with the old one.
    storage.assign(events_.begin(), events_.end());
    events_.swap(storage);
}

// Walks the block in runs, each ending at the next event's first frame, and fills each run by the
// cases evaluate uses: a ramp in progress, a SetTarget approach, an unfinished curve, or a hold.
bool ParamTimeline::render(int64_t frame0, double sampleRate, size_t n, float* out, float& lo, float& hi) const {
    const double t0 = static_cast<double>(frame0) / sampleRate;
    size_t started = lastStartedAt(t0);
    // Once every event has started and the last is a SetValue, nothing can change, so only out[0]
    // is written.
    if (events_.empty() || (started == events_.size() && events_.back().type == ParamEventType::SetValue)) {
        out[0] = events_.empty() ? base_ : events_.back().value;
        lo = hi = out[0];
        return true;
    }
    // Every segment moves monotonically from its first value to its last.
    lo = INFINITY;
    hi = -INFINITY;
    auto spans = [&lo, &hi](float a, float b) {
        lo = std::min({lo, a, b});
        hi = std::max({hi, a, b});
    };
    size_t f = 0;
    bool constant = true;
    while (f < n) {
        const int64_t frame = frame0 + static_cast<int64_t>(f);
        const double t = static_cast<double>(frame) / sampleRate;
        while (started < events_.size() && events_[started].time <= t) ++started;
        size_t end = n;
        if (started < events_.size()) {
            const int64_t boundary = events_[started].firstFrame - frame0;
            // Clamping to at least f + 1 keeps the loop moving when a first frame is already
            // behind. Example: firstFrame 300 with frame0 256 ends the run at index 44.
            end = static_cast<size_t>(std::clamp<int64_t>(boundary, static_cast<int64_t>(f) + 1, static_cast<int64_t>(n)));
        }
        const ParamEvent* next = started < events_.size() ? &events_[started] : nullptr;
        const ParamEvent* cur = started ? &events_[started - 1] : nullptr;
        const bool firstRun = f == 0;
        if (next && next->isRamp() && t >= next->startTime) {
            // Both ramps step frame by frame from their value at the first
            // frame, exact there: a line by a constant step (no division per
            // frame), an exponential by a constant ratio (no pow per frame).
            // Over a quantum the steps add a few 1e-16 of error, far below
            // the float rounding of the result.
            const size_t count = end - f;
            const double x0 = (t - next->startTime) / (next->time - next->startTime);
            const double framesPerSpan = 1.0 / (sampleRate * (next->time - next->startTime));
            if (next->type == ParamEventType::LinearRamp) {
                const double from = next->startValue, span = double(next->value) - next->startValue;
                const double v0 = from + span * x0, step = span * framesPerSpan;
                for (size_t k = 0; k < count; ++k) out[f + k] = static_cast<float>(v0 + step * double(k));
            } else if (next->startValue == 0 || (next->startValue > 0) != (next->value > 0)) {
                for (size_t k = f; k < end; ++k) out[k] = next->startValue;
            } else {
                const double ratio = double(next->value) / next->startValue;
                double v = next->startValue * std::pow(ratio, x0);
                const double step = std::pow(ratio, framesPerSpan);
                for (size_t k = f; k < end; ++k) {
                    out[k] = static_cast<float>(v);
                    v *= step;
                }
            }
            spans(out[f], out[end - 1]);
            constant = false;
        } else if (cur && cur->type == ParamEventType::SetTarget) {
            // diff is the remaining distance from the target at the run's first frame.
            double diff = (double(cur->startValue) - cur->value) * std::exp(-(t - cur->time) / cur->timeConstant);
            if (ParamSegment::arrived(diff, cur->value)) {
                for (size_t k = f; k < end; ++k) out[k] = cur->value;
                spans(cur->value, cur->value);
                // A flat run leaves the block constant only when it is the sole run, from frame 0
                // through n.
                if (!firstRun || end < n) constant = false;
            } else {
                // Interleaved geometric sequences: the same values as
                // one running product, without its chain of dependent multiplies.
                vectorKernels().approach(out + f, cur->value, diff, cur->frameRatio, end - f);
                // The first value and the target bound the approach.
                spans(static_cast<float>(cur->value + diff), cur->value);
                constant = false;
            }
        } else if (cur && cur->type == ParamEventType::ValueCurve && t < cur->time + cur->duration) {
            for (size_t k = f; k < end; ++k) {
                const double tk = static_cast<double>(frame0 + static_cast<int64_t>(k)) / sampleRate;
                out[k] = curveValue(*cur, tk);
            }
            // A curve may rise and fall within a run, so no bound is claimed.
            lo = -INFINITY;
            hi = INFINITY;
            constant = false;
        } else {
            const float v = cur ? cur->value : base_;
            for (size_t k = f; k < end; ++k) out[k] = v;
            spans(v, v);
            if (!firstRun || end < n) constant = false;
        }
        f = end;
    }
    if (!constant) return false;
    return true;
}

}  // namespace wa
