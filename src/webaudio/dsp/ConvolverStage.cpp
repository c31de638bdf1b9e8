/*
 * Runs one stage of a partitioned convolution on the render thread, one 128-frame call at a time.
 * The constructor transforms the impulse partitions and plans the stage's work as an ordered list
 * of tasks: forward FFT columns and rows, unpack into the delay line, spectral multiply, repack,
 * then inverse rows and columns. It assigns each task to one call of the period by estimated cost.
 * process writes each block into rotating 2P-frame windows, runs the tasks due at its phase and
 * adds the heard output; startPeriod rotates windows, delay-line slot and output buffers whenever
 * the phase wraps to 0. The same cost model rates whole layouts through costPerFrame.
 */
#include "webaudio/dsp/ConvolverStage.h"

#include "webaudio/dsp/VectorKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace wa {

namespace {

// Step sizes: each step (run for both lanes or outputs) costs about a
// microsecond, so a call's load stays within a few microseconds of the
// period's average. Longer rows make fewer, cheaper column transforms but a
// coarser indivisible row step.
constexpr int kMaxRowPoints = 1024;
constexpr int kPairsPerStep = 256;
constexpr int kProductsPerStep = 2048;  // bins x partitions x terms in one multiply step

// Measured costs in nanoseconds (x86-64, SSE2 build), used only to spread a
// period's steps evenly over its calls.
constexpr double kFftCostPerPointLog = 0.12;
constexpr double kFftCostPerCall = 60;
constexpr double kRotateCostPerPoint = 0.3;
constexpr double kUnpackCostPerPair = 2.9;
constexpr double kRepackCostPerPair = 4.2;
constexpr double kProductCost = 0.45;

// One FFTW call running `count` transforms of `points` points.
double fftCost(int points, int count)
{
    // countr_zero gives log2 for the power-of-two sizes used here, at least 1. Example:
    // fftCost(256, 1) = 60 + 0.12 * 256 * 8, about 306 ns.
    int log2 = std::max(1, std::countr_zero(static_cast<unsigned>(points)));
    return kFftCostPerCall + kFftCostPerPointLog * count * points * log2;
}

// Bins 0..P of a spectrum, padded to a multiple of 16 floats.
int binStrideFor(int partitionFrames) { return (partitionFrames + 1 + 15) / 16 * 16; }

}  // namespace

ConvolverStage::ConvolverStage(const Shape& shape, const std::vector<const float*>& impulse, size_t impulseFrames,
                               float scale, const Routing& routing, int lanes)
    : shape_(shape)
    , immediate_(shape.firstFrame == 0)
    , fft_(shape.partitionFrames, kMaxRowPoints)
    , binStride_(binStrideFor(shape.partitionFrames))
    , periodBlocks_(shape.partitionFrames / kBlockFrames)
    , routing_(routing)
{
    const int p = shape.partitionFrames;
    // Only the head may use 128-frame partitions and start at frame 0; every other stage must
    // start at exactly 2P.
    if (p < kBlockFrames || p % kBlockFrames != 0 || shape.partitionCount < 1
        || (immediate_ && p != kBlockFrames) || (!immediate_ && shape.firstFrame != 2 * static_cast<size_t>(p)))
        throw std::invalid_argument("ConvolverStage: unsupported partition shape");

    // Each slot holds binStride_ real parts followed by binStride_ imaginary parts. Example: P =
    // 512 has 513 bins, padded to 528, so a slot is 1056 floats.
    const size_t slotFloats = 2 * static_cast<size_t>(binStride_);
    const size_t spectraFloats = slotFloats * shape.partitionCount;
    // forward() gives 2 * DFT and the inverse steps are unnormalised over 2P
    // points, so the filter carries 1 / (2 * 2 * 2P).
    const float filterScale = scale / (8.0f * p);
    AlignedFloats window(2 * static_cast<size_t>(p));
    for (const float* channel : impulse) {
        AlignedFloats spectra(spectraFloats);
        // Partition m copies frames from firstFrame + m*P into the first half of a zeroed 2P
        // window, leaving the second half zero. Partitions past the impulse's end stay zero.
        // Example: a 48000-frame impulse's stage with P = 8192 starting at 16384 fills 8192, 8192,
        // 8192, then 7040 frames.
        for (int m = 0; m < shape.partitionCount; ++m) {
            window.zero();
            size_t from = shape.firstFrame + static_cast<size_t>(m) * p;
            size_t count = from < impulseFrames ? std::min<size_t>(p, impulseFrames - from) : 0;
            for (size_t i = 0; i < count; ++i)
                window[i] = channel[from + i] * filterScale;
            float* re = spectra.data() + m * slotFloats;
            fft_.forward(window.data(), re, re + binStride_);
        }
        impulseSpectra_.push_back(std::move(spectra));
    }

    // Only the first `lanes` lanes get storage. Otherwise lane 1 stays empty until
    // adoptSecondLane, and hasSecondLane tells the two cases apart by its empty spectra. Both
    // outputs always get storage.
    for (int lane = 0; lane < std::clamp(lanes, 1, kMaxLanes); ++lane)
        lanes_[lane] = laneFor(shape);
    for (Output& output : outputs_) {
        output.accumulator = AlignedFloats(slotFloats);
        output.work = AlignedFloats(2 * static_cast<size_t>(p));
        output.result = AlignedFloats(2 * static_cast<size_t>(p));
    }
    // The largest term count over the outputs sizes the multiply steps and their costs; an empty
    // routing still counts as 1.
    int terms = 1;
    for (const auto& output : routing_)
        terms = std::max(terms, static_cast<int>(output.size()));
    // Sized once here, so multiply only assigns entries on the render thread.
    inputSlots_.resize(shape.partitionCount);
    impulseSlots_.resize(shape.partitionCount);
    tasks_ = planTasks(shape_, terms);
    scheduleTasks(terms);
    reset();
}

// Lists the period's tasks in the order they must run, each covering a range of column steps,
// rows, pairs or bins. The schedule keeps this order across the period's calls.
std::vector<ConvolverStage::Task> ConvolverStage::planTasks(const Shape& shape, int terms)
{
    const SteppedRealFft::Geometry g = SteppedRealFft::geometryFor(shape.partitionFrames, kMaxRowPoints);
    const int bins = binStrideFor(shape.partitionFrames);
    // The head stage runs everything in one call: no point in cutting it up.
    const bool whole = shape.partitionFrames == kBlockFrames;
    const int pairsPerStep = whole ? g.pairCount : kPairsPerStep;
    // Multiply steps hold about kProductsPerStep products, rounded down to whole 16-bin groups.
    // Example: 6 partitions and 1 term give 2048 / 6 = 341, rounded to 336, so P = 512 (528 bins)
    // takes [0, 336) and [336, 528).
    const int binsPerStep
        = whole ? bins : std::clamp(kProductsPerStep / (shape.partitionCount * terms) / 16 * 16, 16, bins);

    std::vector<Task> tasks;
    // Cuts [0, total) into runs of perStep; the last run may be shorter, and a total of 0 adds no
    // task.
    auto ranges = [&](TaskKind kind, int total, int perStep) {
        for (int begin = 0; begin < total; begin += perStep)
            tasks.push_back({kind, begin, std::min(total, begin + perStep)});
    };
    ranges(TaskKind::Columns, g.columnSteps, 1);
    ranges(TaskKind::Rows, g.rows, 1);
    ranges(TaskKind::Unpack, g.pairCount, pairsPerStep);
    ranges(TaskKind::Multiply, bins, binsPerStep);
    ranges(TaskKind::Repack, g.pairCount, pairsPerStep);
    ranges(TaskKind::InverseRows, g.rows, 1);
    ranges(TaskKind::InverseColumns, g.columnSteps, 1);
    return tasks;
}

// FFT steps use the fftCost model, and row steps add a rotation cost when the transform has more
// than one row. A multiply step scales with bins, partitions and terms.
double ConvolverStage::taskCost(const Task& task, const Shape& shape, int terms)
{
    const SteppedRealFft::Geometry g = SteppedRealFft::geometryFor(shape.partitionFrames, kMaxRowPoints);
    const int n = task.end - task.begin;
    switch (task.kind) {
    case TaskKind::Columns:
    case TaskKind::InverseColumns:
        return n * fftCost(g.rows, g.columnsPerStep);
    case TaskKind::Rows:
    case TaskKind::InverseRows:
        return n * (fftCost(g.rowPoints, 1) + (g.rows > 1 ? kRotateCostPerPoint * g.rowPoints : 0));
    case TaskKind::Unpack:
        return n * kUnpackCostPerPair;
    case TaskKind::Repack:
        return n * kRepackCostPerPair;
    case TaskKind::Multiply:
        return n * kProductCost * shape.partitionCount * terms;
    }
    return 0;
}

// Output tasks count once per output and lane tasks once per lane; the period's total is then
// spread over its P frames.
double ConvolverStage::costPerFrame(const Shape& shape, int terms, int laneCount, int outputCount)
{
    double total = 0;
    for (const Task& task : planTasks(shape, terms))
        total += taskCost(task, shape, terms) * (task.forOutputs() ? outputCount : laneCount);
    return total / shape.partitionFrames;
}

void ConvolverStage::scheduleTasks(int terms)
{
    // One schedule serves every lane count, as the count may change at any
    // call; it is weighed for the common mono input feeding two outputs.
    std::vector<double> costs;
    double total = 0;
    for (const Task& task : tasks_) {
        costs.push_back(taskCost(task, shape_, terms) * (task.forOutputs() ? 2 : 1));
        total += costs.back();
    }

    // A task goes to the call whose share of the period holds its midpoint.
    firstTaskOfCall_.assign(periodBlocks_ + 1, static_cast<int>(tasks_.size()));
    firstTaskOfCall_[0] = 0;
    double start = 0;
    int call = 0;
    for (size_t i = 0; i < tasks_.size(); ++i) {
        double middle = start + costs[i] / 2;
        // Example: with 4 calls per period, a task whose midpoint lies at 60% of the total cost is
        // due in call 2. The min keeps every task within the last call. The head stage has one
        // call, so all its tasks fall in call 0.
        int due = std::min(periodBlocks_ - 1, static_cast<int>(middle / total * periodBlocks_));
        // Calls skipped between two due calls start and end at the same task and run nothing.
        // Calls after the last due one keep tasks_.size() and also run nothing.
        while (call < due)
            firstTaskOfCall_[++call] = static_cast<int>(i);
        start += costs[i];
    }
}

// The window and slot indices start one step behind their first use. The first process call's
// startPeriod moves filling_ to 1, nextFilling_ to 2, transforming_ to 0 and newestSlot_ to 0.
void ConvolverStage::reset()
{
    for (Lane& lane : lanes_) {
        for (AlignedFloats& w : lane.windows)
            w.zero();
        lane.spectra.zero();
    }
    for (Output& output : outputs_) {
        output.accumulator.zero();
        output.work.zero();
        output.result.zero();
    }
    phase_ = 0;
    filling_ = 0;
    nextFilling_ = 1;
    transforming_ = 2;
    newestSlot_ = shape_.partitionCount - 1;
}

// Example: 6 partitions of 512 frames give 11 * 512 = 5632 frames.
size_t ConvolverStage::memoryFrames() const
{
    // Two periods in the input windows, one being transformed, the delay
    // line, and one period being heard.
    return static_cast<size_t>(shape_.partitionCount + 5) * shape_.partitionFrames;
}

// Rotates the three windows. The one whose second half was just filled becomes the one transformed
// this period. The one whose first half was filled is now completed. The one transformed last
// period is reused, its first half overwritten from this call on.
void ConvolverStage::startPeriod()
{
    int completed = filling_;
    filling_ = nextFilling_;
    nextFilling_ = transforming_;
    transforming_ = completed;
    // Each period's spectrum takes the next ring slot, overwriting the oldest, which multiply
    // stops reading after partitionCount periods.
    if (++newestSlot_ == shape_.partitionCount)
        newestSlot_ = 0;
    // A later stage hears during this period what was transformed back during the last one; the
    // head stage reads work directly, in the call that produced it.
    if (!immediate_) {
        for (Output& output : outputs_)
            std::swap(output.work, output.result);
    }
}

void ConvolverStage::process(const float* const* lanes, int laneCount, float* const* out, int outputCount)
{
    if (phase_ == 0)
        startPeriod();
    const int p = shape_.partitionFrames;
    const size_t offset = static_cast<size_t>(phase_) * kBlockFrames;
    for (int lane = 0; lane < laneCount; ++lane) {
        // Each block goes into the second half of the filling window and the first half of the
        // next one. Every window therefore ends up holding two consecutive periods, older first.
        std::memcpy(lanes_[lane].windows[filling_].data() + p + offset, lanes[lane], kBlockFrames * sizeof(float));
        std::memcpy(lanes_[lane].windows[nextFilling_].data() + offset, lanes[lane], kBlockFrames * sizeof(float));
    }
    // Runs only the tasks given to this phase; for the head stage that is every task, after the
    // block above has completed its window.
    for (int t = firstTaskOfCall_[phase_]; t < firstTaskOfCall_[phase_ + 1]; ++t)
        runTask(tasks_[t], laneCount, outputCount);
    // Overlap-save keeps only the second half of the 2P inverse transform; a later stage reads the
    // block of it matching this call's phase. The result is added, so the stages' contributions
    // sum in out.
    for (int o = 0; o < outputCount; ++o) {
        const float* heard = immediate_ ? outputs_[o].work.data() + p : outputs_[o].result.data() + p + offset;
        float* dst = out[o];
        for (int i = 0; i < kBlockFrames; ++i)
            dst[i] += heard[i];
    }
    if (++phase_ == periodBlocks_)
        phase_ = 0;
}

// Forward steps and unpack run once per active lane; multiply, repack and the inverse steps run
// once per output.
void ConvolverStage::runTask(const Task& task, int laneCount, int outputCount)
{
    // The head stage transforms the window it has just completed; a later
    // stage the one completed at the end of the previous period.
    const int window = immediate_ ? filling_ : transforming_;
    switch (task.kind) {
    case TaskKind::Columns:
        for (int lane = 0; lane < laneCount; ++lane)
            for (int step = task.begin; step < task.end; ++step)
                fft_.forwardColumns(lanes_[lane].windows[window].data(), step);
        break;
    case TaskKind::Rows:
        for (int lane = 0; lane < laneCount; ++lane)
            for (int row = task.begin; row < task.end; ++row)
                fft_.forwardRow(lanes_[lane].windows[window].data(), row);
        break;
    case TaskKind::Unpack:
        for (int lane = 0; lane < laneCount; ++lane) {
            // Unpack writes into the newest delay-line slot, which multiply pairs with impulse
            // partition 0.
            float* re = slot(lanes_[lane], newestSlot_);
            fft_.unpack(lanes_[lane].windows[window].data(), re, re + binStride_, task.begin, task.end);
        }
        break;
    case TaskKind::Multiply:
        for (int o = 0; o < outputCount; ++o)
            multiply(o, laneCount, task.begin, task.end);
        break;
    case TaskKind::Repack:
        for (int o = 0; o < outputCount; ++o) {
            const float* re = outputs_[o].accumulator.data();
            fft_.repack(re, re + binStride_, outputs_[o].work.data(), task.begin, task.end);
        }
        break;
    case TaskKind::InverseRows:
        for (int o = 0; o < outputCount; ++o)
            for (int row = task.begin; row < task.end; ++row)
                fft_.inverseRow(outputs_[o].work.data(), row);
        break;
    case TaskKind::InverseColumns:
        for (int o = 0; o < outputCount; ++o)
            for (int step = task.begin; step < task.end; ++step)
                fft_.inverseColumns(outputs_[o].work.data(), step);
        break;
    }
}

const float* ConvolverStage::impulseSpectrum(int channel, int partition) const
{
    return impulseSpectra_[channel].data() + 2 * static_cast<size_t>(partition) * binStride_;
}

// For bins [begin, end), sums the output's terms. Each term is the input spectra of the last n
// periods, newest first, times impulse partitions 0..n-1, so partition m meets the input from m
// periods ago.
void ConvolverStage::multiply(int output, int laneCount, int begin, int end)
{
    float* accRe = outputs_[output].accumulator.data();
    float* accIm = accRe + binStride_;
    const int n = shape_.partitionCount;
    bool accumulate = false;
    for (const Term& term : routing_[output]) {
        // With a single active lane every term reads lane 0, whatever lane it names.
        Lane& lane = lanes_[laneCount > 1 ? term.lane : 0];
        for (int m = 0; m < n; ++m) {
            // Walks the ring backwards. Example: n = 4 and newest slot 1 give slots 1, 0, 3, 2.
            int s = newestSlot_ - m;
            if (s < 0)
                s += n;
            inputSlots_[m] = slot(lane, s);
            impulseSlots_[m] = impulseSpectrum(term.impulse, m);
        }
        // The first term overwrites the accumulator's range and later terms add to it.
        vectorKernels().spectralProducts(accRe, accIm, inputSlots_.data(), impulseSlots_.data(), n, binStride_, begin,
                                         end, accumulate);
        accumulate = true;
    }
    // An output with no terms gets a zeroed range, so repack does not read spectra left from an
    // earlier period.
    if (!accumulate) {
        std::fill(accRe + begin, accRe + end, 0.0f);
        std::fill(accIm + begin, accIm + end, 0.0f);
    }
}

// Builds the same storage the constructor gives a lane, so adoptSecondLane's size check accepts
// it.
ConvolverStage::Lane ConvolverStage::laneFor(const Shape& shape)
{
    const size_t windowFloats = 2 * static_cast<size_t>(shape.partitionFrames);
    Lane lane;
    for (AlignedFloats& w : lane.windows)
        w = AlignedFloats(windowFloats);
    lane.spectra = AlignedFloats(2 * static_cast<size_t>(binStrideFor(shape.partitionFrames)) * shape.partitionCount);
    return lane;
}

void ConvolverStage::adoptSecondLane(Lane& lane)
{
    // A second lane that already has storage is never replaced.
    if (hasSecondLane() || lane.spectra.size() != lanes_[0].spectra.size()
        || lane.windows[0].size() != lanes_[0].windows[0].size())
        return;
    std::swap(lanes_[1], lane);
}

void ConvolverStage::cloneLane(int from, int to)
{
    // The window and slot indices are stage-wide, so the copied lane is in step with its source at
    // once.
    for (size_t w = 0; w < lanes_[to].windows.size(); ++w)
        lanes_[to].windows[w].copyFrom(lanes_[from].windows[w]);
    lanes_[to].spectra.copyFrom(lanes_[from].spectra);
}

void ConvolverStage::cloneOutput(int from, int to)
{
    // All three buffers are copied, so the target matches the source even in the middle of a
    // period.
    outputs_[to].accumulator.copyFrom(outputs_[from].accumulator);
    outputs_[to].work.copyFrom(outputs_[from].work);
    outputs_[to].result.copyFrom(outputs_[from].result);
}

}  // namespace wa
