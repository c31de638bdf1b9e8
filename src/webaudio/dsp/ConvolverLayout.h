#pragma once

#include "webaudio/dsp/ConvolverStage.h"

#include <cstddef>
#include <vector>

namespace wa {

// How the convolver cuts an impulse into stages: a head of 128-frame
// partitions covering [0, 2 P1), then stages of growing partition size P
// (each `growth` times the previous, at most maxPartitionFrames), the stage
// of size P covering [2P, 2 P_next) and the last one reaching the end of the
// impulse. Every stage but the head starts at twice its partition size,
// which gives it a whole period to do its work.
//
// Fields left at 0 are chosen to minimise the estimated render cost for the
// impulse length: longer impulses favour larger partitions.
struct ConvolverLayout {
    int growth = 0;              // 2, 4 or 8; 0: choose
    int maxPartitionFrames = 0;  // a power of two >= 256; 0: choose

    // termsPerOutput: impulse channels summed into each output (2 for a
    // four-channel impulse, else 1).
    std::vector<ConvolverStage::Shape> stagesFor(size_t impulseFrames, int termsPerOutput) const;
};

}  // namespace wa
