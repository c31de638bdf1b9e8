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
class RenderProgram {
public:
    static std::unique_ptr<RenderProgram> compile(const std::vector<AudioNode*>& nodes);
    void run(const RenderQuantum& q) const;

    size_t stepCount() const { return steps_.size(); }
    size_t mutedCount() const { return muted_; }

private:
    enum class Kind : uint8_t { Process, Mute };
    struct Step {
        AudioNode* node;
        Kind kind;
        uint32_t inputBegin, inputEnd;
        uint32_t paramBegin, paramEnd;
    };
    struct InputMix {
        int input;
        uint32_t sourceBegin, sourceEnd;
        bool inPlace;  // one source, not the node itself: may be read where it is
    };
    struct ParamMix {
        AudioParam* param;
        uint32_t sourceBegin, sourceEnd;
    };

    void mixInputs(const Step& s) const;
    void mixParams(const Step& s, const RenderQuantum& q) const;

    std::vector<Step> steps_;
    std::vector<InputMix> inputs_;
    std::vector<ParamMix> params_;
    std::vector<const AudioBus*> sources_;
    size_t muted_ = 0;
};

}  // namespace wa
