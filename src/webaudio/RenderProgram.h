#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "webaudio/RenderQuantum.h"

namespace wa {

class AudioNode;
class AudioParam;
struct AudioBus;

// The graph flattened for the render thread: nodes in an order where every
// node comes after what feeds it, with the inputs to mix before each one.
// Built on the control thread whenever the graph changes and swapped in
// whole. A cycle is computable when it passes through a delay: the delay
// takes its input from inside the cycle one quantum late. Any other cycle is
// muted.
//
// A node whose inputs have all gone quiet for good (ended sources, and
// nodes fed only by them) and whose own output has come to rest is dormant:
// it is no longer run, and what it fed stops mixing it. Dormancy lasts as
// long as the program; a new connection brings a new program.
class RenderProgram {
public:
    static std::unique_ptr<RenderProgram> compile(const std::vector<AudioNode*>& nodes);
    void run(const RenderQuantum& q);

    size_t stepCount() const { return steps_.size(); }
    size_t mutedCount() const { return muted_; }
    size_t dormantCount() const;

private:
    enum class Kind : uint8_t { Process, Mute };
    struct Step {
        AudioNode* node;
        Kind kind;
        uint32_t inputBegin, inputEnd;
        uint32_t paramBegin, paramEnd;
    };
    // Sources [sourceBegin, sourceEnd) feed the input; the dormant ones
    // leave the range as they fall asleep, keeping the others in order.
    struct InputMix {
        int input;
        uint32_t sourceBegin, sourceEnd;
        bool inPlace;  // one source, not the node itself: may be read where it is
        int dormantWidest;  // the most channels among the sources gone dormant
    };
    struct ParamMix {
        AudioParam* param;
        uint32_t sourceBegin, sourceEnd;
    };

    // Both return whether every source of the step is dormant.
    bool mixInputs(const Step& s);
    bool mixParams(const Step& s, const RenderQuantum& q);
    // Drops the dormant sources of [begin, end); returns the new end and
    // raises `widest` to the channel count of any it dropped.
    uint32_t dropDormant(uint32_t begin, uint32_t end, int& widest);

    std::vector<Step> steps_;
    std::vector<InputMix> inputs_;
    std::vector<ParamMix> params_;
    std::vector<const AudioBus*> sources_;
    std::vector<uint32_t> sourceSteps_;  // the step that writes each source
    std::vector<uint8_t> dormant_;       // per step
    size_t muted_ = 0;
};

}  // namespace wa
