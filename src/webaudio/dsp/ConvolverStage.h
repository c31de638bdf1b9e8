#pragma once

#include "webaudio/dsp/AlignedFloats.h"
#include "webaudio/dsp/SteppedRealFft.h"

#include <array>
#include <cstddef>
#include <vector>

namespace wa {

// One stage of the partitioned convolver: the impulse frames
// [firstFrame, firstFrame + partitionCount * P) cut into partitions of P
// frames, run by uniformly partitioned overlap-save with FFTs of 2P points
// and the input spectra kept in a frequency-domain delay line.
//
// The head stage (firstFrame 0, P = one block) computes each block as it
// arrives. A later stage has firstFrame = 2P: the input period that ends at
// frame t is transformed, multiplied and transformed back during the next P
// frames and is heard from t + P on, so its work is cut into steps spread
// evenly over the calls of a period.
//
// Up to two input lanes and two outputs; each output sums at most two terms
// (lane, impulse channel). With one active lane every term reads lane 0.
// Lane and output 1 advance in step with lane and output 0, so either can be
// cloned from its partner at any call. The second lane's storage is made
// only for a stage built for two lanes, or handed over later (built on the
// control thread by laneFor): a mono input never pays for it.
class ConvolverStage {
public:
    static constexpr int kBlockFrames = 128;
    static constexpr int kMaxLanes = 2;
    static constexpr int kMaxOutputs = 2;
    static constexpr int kMaxTerms = 2;

    struct Shape {
        int partitionFrames;  // P, a power of two >= kBlockFrames
        size_t firstFrame;    // 0 for the head stage, else 2P
        int partitionCount;
    };
    struct Term {
        int lane;
        int impulse;
    };
    using Routing = std::array<std::vector<Term>, kMaxOutputs>;
    struct Lane {
        std::array<AlignedFloats, 3> windows;  // 2P frames each, rotating
        AlignedFloats spectra;                  // partitionCount slots of {re, im}
    };

    // Control thread: transforms the impulse partitions (scaled by `scale`),
    // with storage for `lanes` input lanes (1 or 2).
    ConvolverStage(const Shape& shape, const std::vector<const float*>& impulse, size_t impulseFrames, float scale,
                   const Routing& routing, int lanes = kMaxLanes);
    // Control thread: zeroed storage for one input lane of a stage of this shape.
    static Lane laneFor(const Shape& shape);

    // Render thread. Adds this stage's part of the next block to out[0..outputs).
    void process(const float* const* lanes, int laneCount, float* const* out, int outputCount);
    void cloneLane(int from, int to);
    void cloneOutput(int from, int to);
    void reset();
    bool hasSecondLane() const { return lanes_[1].spectra.size() != 0; }
    // Takes `lane` (from laneFor with this stage's shape) as the second
    // lane's storage, leaving the stage's empty one in its place. Swaps
    // pointers only. A lane of another size is left where it is.
    void adoptSecondLane(Lane& lane);

    const Shape& shape() const { return shape_; }
    // Frames after which an input frame no longer affects any state here.
    size_t memoryFrames() const;

    // Estimated render cost in nanoseconds per frame of a stage of this
    // shape whose outputs sum `terms` terms each.
    static double costPerFrame(const Shape& shape, int terms, int laneCount, int outputCount);

private:
    enum class TaskKind { Columns, Rows, Unpack, Multiply, Repack, InverseRows, InverseColumns };
    struct Task {
        TaskKind kind;
        int begin;  // step index, or first pair / bin
        int end;
        bool forOutputs() const { return kind >= TaskKind::Multiply; }
    };
    struct Output {
        AlignedFloats accumulator;  // {re, im}
        AlignedFloats work;         // transformed back during the period
        AlignedFloats result;       // heard during the period
    };

    static std::vector<Task> planTasks(const Shape& shape, int terms);
    // Cost of a task for one lane or one output, in nanoseconds.
    static double taskCost(const Task& task, const Shape& shape, int terms);
    void scheduleTasks(int terms);
    void startPeriod();
    void runTask(const Task& task, int laneCount, int outputCount);
    void multiply(int output, int laneCount, int begin, int end);
    float* slot(Lane& lane, int index) { return lane.spectra.data() + 2 * static_cast<size_t>(index) * binStride_; }
    const float* impulseSpectrum(int channel, int partition) const;

    Shape shape_;
    bool immediate_;
    SteppedRealFft fft_;
    int binStride_;     // bins 0..P, rounded up to a multiple of 16
    int periodBlocks_;  // calls per period
    Routing routing_;
    std::vector<AlignedFloats> impulseSpectra_;  // per impulse channel: partitionCount slots of {re, im}
    std::array<Lane, kMaxLanes> lanes_;
    std::array<Output, kMaxOutputs> outputs_;
    std::vector<Task> tasks_;
    std::vector<int> firstTaskOfCall_;  // periodBlocks_ + 1 entries
    // The spectra one multiply step reads, newest input first.
    std::vector<const float*> inputSlots_;
    std::vector<const float*> impulseSlots_;

    int phase_ = 0;          // call within the period
    int filling_ = 0;        // window whose second half is being written
    int nextFilling_ = 1;    // window whose first half is being written
    int transforming_ = 2;   // window of the previous period, transformed in place
    int newestSlot_ = 0;
};

}  // namespace wa
