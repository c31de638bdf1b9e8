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
// A node sleeps while everything it hears is silent and its own output
// rests: a source until its start, a filter or gain fed only by sleeping
// nodes until the first of them wakes. A sleeping node is not run and not
// mixed. One asleep for good (an ended source, and what only it fed) leaves
// the mixes of what it fed; that lasts as long as the program, as a new
// connection brings a new program.
class RenderProgram {
public:
    // What a compilation leaves for the next one, kept by the control thread:
    // which step ran each node and what the node heard, so that a new program
    // takes over the sleep of the nodes whose hearing has not changed.
    struct Layout {
        struct Entry {
            uint64_t node;   // the node's serial
            uint32_t step;
            uint64_t hears;  // a digest of its inputs' and parameters' sources
        };
        std::vector<Entry> entries;  // by node serial
    };

    // With `last`, the layout of the program compiled before this one, which
    // is what it will replace; `last` is then this program's.
    static std::unique_ptr<RenderProgram> compile(const std::vector<AudioNode*>& nodes, Layout* last = nullptr);
    // Render thread, as this program replaces `previous` (the one compiled
    // just before it): a node keeps sleeping when it hears the same sources
    // as there and so does everything upstream of it. Without this, every
    // change of the graph (a note, a voice let go) would run every sleeping
    // node once more, and the quantum after it would take half again as long.
    void takeSleepFrom(const RenderProgram* previous);
    void run(const RenderQuantum& q);

    size_t stepCount() const { return steps_.size(); }
    size_t mutedCount() const { return muted_; }

private:
    // IntoGain: an oscillator heard by one gain only (a mono input, no
    // audio-rate input into the gain) renders into that gain's output, which
    // the gain then scales in place; the gain's step (HeardInto) only keeps
    // its sleep in the quanta where that happened, and runs as usual in any
    // other (its oscillator asleep, or the gain set to more channels).
    //
    // When that gain's output in turn is heard by one input mix of several
    // sources only (a filter's, another gain's), the oscillator goes on to
    // add its frames, times the gain, straight into that mix's bus: the gain's
    // output stays silent and the mix takes the sum as its start.
    enum class Kind : uint8_t { Process, Mute, IntoGain, HeardInto };
    static constexpr uint32_t kNoMix = UINT32_MAX;
    struct Step {
        AudioNode* node;
        Kind kind;
        uint32_t inputBegin, inputEnd;
        uint32_t paramBegin, paramEnd;
        uint32_t partner;  // IntoGain: the gain's step; HeardInto: the oscillator's
        uint32_t mix = kNoMix;  // IntoGain: the input mix its gain feeds, when it adds into it
        uint32_t mixStep = 0;   // the step of that mix's node
    };
    // Sources [sourceBegin, sourceEnd) feed the input; the dormant ones
    // leave the range as they fall asleep, keeping the others in order.
    struct InputMix {
        int input;
        uint32_t sourceBegin, sourceEnd;
        bool inPlace;  // one source, not the node itself: may be read where it is
        int dormantWidest;  // the most channels among the sources gone dormant
        // The end of the quantum for which oscillators began adding into the
        // bus (one mono plane), before the mix itself runs.
        int64_t startedFor = -1;
    };
    struct ParamMix {
        AudioParam* param;
        uint32_t sourceBegin, sourceEnd;
    };
    struct SourceScan {
        int widest;
        bool sounding;       // some source is awake
        int64_t quietUntil;  // the first frame at which a source may wake
    };
    static constexpr int64_t kForGood = INT64_MAX;

    // Both return the frame until which every source of the step sleeps.
    int64_t mixInputs(const Step& s, int64_t quantumEnd);
    int64_t mixParams(const Step& s, const RenderQuantum& q, int64_t quantumEnd);
    void processStep(size_t i, const RenderQuantum& q, int64_t quantumEnd);
    void fuseOscillatorsIntoGains();
    void fuseGainsIntoMixes();
    void renderIntoGain(size_t i, const RenderQuantum& q, int64_t end);
    SourceScan scan(uint32_t begin, uint32_t& end, int& dormantWidest, int64_t quantumEnd);
    int channelsOf(uint32_t source, bool asleep);

    std::vector<Step> steps_;
    std::vector<InputMix> inputs_;
    std::vector<ParamMix> params_;
    std::vector<const AudioBus*> sources_;
    std::vector<uint32_t> sourceSteps_;  // the step that writes each source
    std::vector<int> sourceChannels_;    // each source's channel count when last seen (-1: not yet)
    std::vector<int64_t> sleepUntil_;    // per step: not run while a quantum ends at or before this frame
    std::vector<int32_t> carry_;         // per step: the same node's step in the previous program, or -1
    std::vector<int64_t> renderedInto_;  // per HeardInto step: the end of the last quantum its oscillator rendered into it
    size_t muted_ = 0;
};

}  // namespace wa
