#pragma once

#include "webaudio/dsp/ConvolverStage.h"

#include <cstddef>
#include <vector>

namespace wa {

// How the convolver cuts an impulse of `impulseFrames` into stages: a head of
// 128-frame partitions covering [0, 2 P1), then stages of growing partition
// size P (each `growth` times the previous, at most maxPartitionFrames), a
// stage of size P covering [2P, 2 P_next), the last one reaching the end of
// the impulse. Every stage but the head starts at twice its partition size,
// which gives it a whole period to do its work.
struct ConvolverLayout {
    int growth = 4;
    int maxPartitionFrames = 16384;

    std::vector<ConvolverStage::Shape> stagesFor(size_t impulseFrames) const;
};

}  // namespace wa
