#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "webaudio/AudioBus.h"
#include "webaudio/AudioParam.h"
#include "webaudio/RenderQuantum.h"
#include "webaudio/Result.h"

namespace wa {

class BaseAudioContext;

struct ChannelConfig {
    int count = 2;
    ChannelCountMode mode = ChannelCountMode::Max;
    ChannelInterpretation interpretation = ChannelInterpretation::Speakers;
};

// A node of the graph. The control thread connects it and sets its
// attributes; the render thread calls `process` once per quantum with the
// inputs already mixed. A node stays alive while the graph uses it, even when
// the application has dropped its handle.
class AudioNode {
    // What the render reads of every node each quantum, first, so that with
    // the pointer to the class's functions it fills a single cache line.
    ChannelConfig renderConfig_;
    int64_t paramsHeldUntil_ = 0;
    std::vector<AudioBus> outputs_;
    std::vector<const AudioBus*> inputViews_;
    std::vector<AudioBus> inputs_;

public:
    AudioNode(BaseAudioContext& context, int inputs, int outputs, ChannelConfig config);
    virtual ~AudioNode();
    AudioNode(const AudioNode&) = delete;
    AudioNode& operator=(const AudioNode&) = delete;

    BaseAudioContext& context() const { return context_; }
    // Unique among every node made in this process, never reused.
    uint64_t serial() const { return serial_; }
    int numberOfInputs() const { return static_cast<int>(inputs_.size()); }
    int numberOfOutputs() const { return static_cast<int>(outputs_.size()); }

    Result connect(AudioNode& destination, int output = 0, int input = 0);
    Result connect(AudioParam& destination, int output = 0);
    void disconnect();                                  // every outgoing connection
    Result disconnect(int output);
    Result disconnect(AudioNode& destination);
    Result disconnect(AudioNode& destination, int output, int input);
    Result disconnect(AudioParam& destination);
    Result disconnect(AudioParam& destination, int output);

    int channelCount() const { return config_.count; }
    ChannelCountMode channelCountMode() const { return config_.mode; }
    ChannelInterpretation channelInterpretation() const { return config_.interpretation; }
    Result setChannelCount(int count);
    Result setChannelCountMode(ChannelCountMode mode);
    Result setChannelInterpretation(ChannelInterpretation interpretation);

    // Graph bookkeeping, control thread.
    struct Edge {
        AudioNode* to;
        AudioParam* param;  // set for a connection into a parameter
        int output;
        int input;
    };
    const std::vector<Edge>& outgoing() const { return edges_; }
    int incomingCount() const { return incoming_; }
    const std::vector<AudioParam*>& params() const { return params_; }
    virtual bool isDelay() const { return false; }
    // Whether the node can still make sound with nothing connected to it
    // (a source that has not ended).
    virtual bool isActiveSource() const { return false; }
    // Seconds the node keeps sounding after its inputs are gone.
    virtual double tailTime() const { return 0; }
    // Whether the output can have more than one channel, given whether an
    // input can. By default a node with inputs follows its computed channel
    // count, and a source is taken to be able to.
    virtual bool outputMayBeMultichannel(bool inputMayBe) const;
    // Control thread: told when something able to carry more than one
    // channel has been connected upstream; called at every graph change
    // while that holds.
    virtual void mayHearMultichannel() {}
    double silentSince = -1;  // control thread: time its last input went away
    // Drops connections into a node that is leaving the graph.
    void forgetTarget(const AudioNode* gone);

    // Render thread --------------------------------------------------------
    virtual void process(const RenderQuantum& q) = 0;
    // Asked after process(): the frame before which the output stays silent
    // for as long as everything connected to the node (inputs and
    // parameters) does; INT64_MAX when for good, 0 when it must run on. The
    // node is not run while it sleeps, and its outputs are left as they are.
    virtual int64_t silentUntil() const { return 0; }
    // A node that is not run still moves its parameters along, so that their
    // values read right; not while every one of them holds its value.
    bool paramsHeldThrough(int64_t frame) const { return frame <= paramsHeldUntil_; }
    void advanceParams(const RenderQuantum& q);
    void paramMoved() { paramsHeldUntil_ = 0; }
    // Input i as mixed for this quantum: the node's own bus, or the output
    // of its single source read in place when no mixing is needed.
    const AudioBus& input(int i) const { return *inputViews_[static_cast<size_t>(i)]; }
    // The node's own bus for input i, where the program mixes it.
    AudioBus& mixBus(int i) { return inputs_[static_cast<size_t>(i)]; }
    void viewInput(int i, const AudioBus* bus) { inputViews_[static_cast<size_t>(i)] = bus ? bus : &inputs_[static_cast<size_t>(i)]; }
    AudioBus& output(int i) { return outputs_[static_cast<size_t>(i)]; }
    const AudioBus& output(int i) const { return outputs_[static_cast<size_t>(i)]; }
    const ChannelConfig& renderConfig() const { return renderConfig_; }
    // Channel count of input i, given what is connected to it.
    int computedChannels(int connectedMax) const;

protected:
    void registerParam(AudioParam& p) { params_.push_back(&p); }
    // Validation a subclass may tighten (the destination, the convolver...).
    virtual Result checkChannelConfig(const ChannelConfig&) const { return Result::ok(); }

private:
    void applyConfig(const ChannelConfig& c);
    template <class Match>
    bool removeEdgesWhere(Match match);

    BaseAudioContext& context_;
    const uint64_t serial_;
    ChannelConfig config_;
    std::vector<Edge> edges_;
    int incoming_ = 0;
    std::vector<AudioParam*> params_;
};

}  // namespace wa
