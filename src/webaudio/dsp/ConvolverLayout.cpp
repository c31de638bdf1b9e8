/*
 * Chooses how to cut an impulse into convolver stages. stagesWith builds one layout for a given
 * growth factor and partition cap: a 128-frame head, then stages of growing partition size.
 * stagesFor tries each allowed pair, rates every layout with ConvolverStage::costPerFrame and
 * keeps the cheapest.
 */
#include "webaudio/dsp/ConvolverLayout.h"

#include <algorithm>
#include <limits>

namespace wa {

namespace {

// Example: 48000 frames, growth 4, cap 8192 gives size 512, so the head covers 1024 frames with 8
// partitions. Then come {512, 1024, 6} and {2048, 4096, 6}. Since 2048 * 4 is capped at 8192, the
// next stage is the last: {8192, 16384, 4}, reaching 48000.
std::vector<ConvolverStage::Shape> stagesWith(size_t impulseFrames, size_t growth, size_t maxPartition)
{
    constexpr size_t kBlock = ConvolverStage::kBlockFrames;
    auto partitionsToCover = [](size_t frames, size_t partition) {
        return static_cast<int>((frames + partition - 1) / partition);
    };
    // An empty impulse still gets a one-partition head. A cap below 256 is raised to 256, so the
    // first grown size is at least two blocks.
    impulseFrames = std::max<size_t>(impulseFrames, 1);
    maxPartition = std::max(maxPartition, 2 * kBlock);

    std::vector<ConvolverStage::Shape> stages;
    size_t size = std::min(kBlock * growth, maxPartition);
    stages.push_back({static_cast<int>(kBlock), 0, partitionsToCover(std::min(impulseFrames, 2 * size), kBlock)});
    while (2 * size < impulseFrames) {
        size_t next = std::min(size * growth, maxPartition);
        // The stage is last when the cap stops growth (next == size) or the next stage would
        // already reach the end. That stage then covers the whole remainder with partitions of the
        // current size.
        bool last = next == size || 2 * next >= impulseFrames;
        size_t end = last ? impulseFrames : 2 * next;
        stages.push_back({static_cast<int>(size), 2 * size, partitionsToCover(end - 2 * size, size)});
        if (last)
            break;
        size = next;
    }
    return stages;
}

}  // namespace

std::vector<ConvolverStage::Shape> ConvolverLayout::stagesFor(size_t impulseFrames, int termsPerOutput) const
{
    std::vector<ConvolverStage::Shape> best;
    double bestCost = std::numeric_limits<double>::infinity();
    // Candidates are tried in this order and only a strictly lower cost replaces the best, so a
    // tie keeps the earlier growth and the smaller cap.
    for (int g : {4, 8, 2}) {
        if (growth != 0 && g != growth)
            continue;
        for (int maxSize = 2048; maxSize <= 32768; maxSize *= 2) {
            if (maxPartitionFrames != 0 && maxSize != maxPartitionFrames)
                continue;
            auto stages = stagesWith(impulseFrames, g, maxSize);
            // Rated for a stereo input: the cost a mono input saves is
            // about the same share for every layout.
            double cost = 0;
            for (const auto& stage : stages)
                cost += ConvolverStage::costPerFrame(stage, termsPerOutput, 2, 2);
            if (cost < bestCost) {
                bestCost = cost;
                best = std::move(stages);
            }
        }
    }
    // A fixed growth outside 2, 4, 8 or a fixed cap outside 2048..32768 matches no candidate and
    // leaves best empty.
    if (best.empty())  // a size outside the candidates: take it as given
        best = stagesWith(impulseFrames, growth != 0 ? growth : 4, maxPartitionFrames != 0 ? maxPartitionFrames : 8192);
    return best;
}

}  // namespace wa
