#pragma once

#include <vector>

namespace wa {

class AudioNode;

// Control thread, at a graph change: tells every node an input of which can
// receive more than one channel (mayHearMultichannel), following connections
// from the sources that can make them. Cycles are followed until nothing
// more is reached.
void announceMultichannelInputs(const std::vector<AudioNode*>& nodes);

}  // namespace wa
