#include "webaudio/dsp/ConvolverLayout.h"

#include <algorithm>

namespace wa {

std::vector<ConvolverStage::Shape> ConvolverLayout::stagesFor(size_t impulseFrames) const
{
    constexpr int kBlock = ConvolverStage::kBlockFrames;
    auto partitionsToCover = [](size_t frames, size_t partition) {
        return static_cast<int>((frames + partition - 1) / partition);
    };
    impulseFrames = std::max<size_t>(impulseFrames, 1);

    std::vector<ConvolverStage::Shape> stages;
    size_t nextSize = std::min<size_t>(static_cast<size_t>(kBlock) * growth, maxPartitionFrames);
    size_t headEnd = std::min(impulseFrames, 2 * nextSize);
    stages.push_back({kBlock, 0, partitionsToCover(headEnd, kBlock)});

    size_t size = nextSize;
    while (2 * size < impulseFrames) {
        size_t next = std::min(size * growth, static_cast<size_t>(maxPartitionFrames));
        bool last = next == size || 2 * next >= impulseFrames;
        size_t end = last ? impulseFrames : 2 * next;
        stages.push_back({static_cast<int>(size), 2 * size, partitionsToCover(end - 2 * size, size)});
        if (last)
            break;
        size = next;
    }
    return stages;
}

}  // namespace wa
