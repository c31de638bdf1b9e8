/*
 * Finds, by repeated passes until nothing changes, the nodes whose input can receive several
 * channels, then tells each of them. A node carries several channels if its own answer says so,
 * given whether its input can; each such node marks the nodes its audio connections reach, while
 * connections into parameters are skipped.
 */
#include "webaudio/MultichannelReach.h"

#include <unordered_set>

#include "webaudio/AudioNode.h"

namespace wa {

void announceMultichannelInputs(const std::vector<AudioNode*>& nodes) {
    std::unordered_set<const AudioNode*> hearing;   // an input may carry several channels
    std::unordered_set<const AudioNode*> carrying;  // the output may
    for (bool grew = true; grew;) {
        grew = false;
        for (AudioNode* node : nodes) {
            if (carrying.count(node) || !node->outputMayBeMultichannel(hearing.count(node) != 0)) continue;
            carrying.insert(node);
            grew = true;
            for (const AudioNode::Edge& edge : node->outgoing())
                if (!edge.param) hearing.insert(edge.to);
        }
    }
    for (AudioNode* node : nodes)
        if (hearing.count(node)) node->mayHearMultichannel();
}

}  // namespace wa
