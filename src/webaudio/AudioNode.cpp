/*
 * Implements a graph node's connections, its channel settings and its parameter stepping. Each
 * connect call appends an Edge to this node's list and raises the destination's incoming count.
 * Each removal lowers that count and, when it reaches zero, stamps the destination's silentSince
 * with the context's current time. Any change to the edge list calls the context's graphChanged.
 * Channel settings are kept twice: config_ is written at once on the control thread, and
 * renderConfig_ is written by a posted command, so each thread reads only its own copy.
 */
#include "webaudio/AudioNode.h"

#include <atomic>

#include <algorithm>

#include "webaudio/BaseAudioContext.h"

namespace wa {

namespace {
// Shared by every node in the process and starting at 1; fetch_add hands each constructor a
// distinct value, and relaxed order is enough because only uniqueness is needed.
std::atomic<uint64_t> nextSerial{1};
}

AudioNode::AudioNode(BaseAudioContext& context, int inputs, int outputs, ChannelConfig config)
    : renderConfig_(config), outputs_(static_cast<size_t>(outputs)), inputs_(static_cast<size_t>(inputs)),
      context_(context), serial_(nextSerial.fetch_add(1, std::memory_order_relaxed)), config_(config) {
    // Each bus starts mono and silent, and each input view starts at the node's own bus until
    // viewInput points it elsewhere; inputs_ is sized in the initializer list before these
    // pointers are taken.
    for (auto& b : inputs_) { b.setChannels(1); b.zero(); inputViews_.push_back(&b); }
    for (auto& b : outputs_) { b.setChannels(1); b.zero(); }
}

AudioNode::~AudioNode() = default;

// Reads the control copy config_. A node with no inputs counts as a source and always may be
// multichannel. With ClampedMax and a count of 1 the answer is false even when the input may be
// multichannel.
bool AudioNode::outputMayBeMultichannel(bool inputMayBe) const {
    if (numberOfInputs() == 0) return true;
    switch (config_.mode) {
    case ChannelCountMode::Max: return inputMayBe;
    case ChannelCountMode::ClampedMax: return inputMayBe && config_.count > 1;
    case ChannelCountMode::Explicit: return config_.count > 1;
    }
    return true;
}

// Reads renderConfig_, the render thread's copy. With ClampedMax and count 2, a connectedMax of 6
// gives 2 and a connectedMax of 0 gives 1. Max never returns less than 1. std::clamp needs count
// >= 1, which setChannelCount's range check keeps.
int AudioNode::computedChannels(int connectedMax) const {
    switch (renderConfig_.mode) {
    case ChannelCountMode::Max: return std::max(connectedMax, 1);
    case ChannelCountMode::ClampedMax: return std::clamp(connectedMax, 1, renderConfig_.count);
    case ChannelCountMode::Explicit: return renderConfig_.count;
    }
    return 1;
}

Result AudioNode::connect(AudioNode& destination, int output, int input) {
    if (&destination.context_ != &context_)
        return Result::fail(Error::InvalidValue, "nodes belong to different contexts");
    if (output < 0 || output >= numberOfOutputs()) return Result::fail(Error::IndexSize, "no such output");
    if (input < 0 || input >= destination.numberOfInputs()) return Result::fail(Error::IndexSize, "no such input");
    // A repeated connection succeeds without adding an edge, so incoming_ counts distinct edges
    // only.
    for (const Edge& e : edges_)
        if (e.to == &destination && !e.param && e.output == output && e.input == input) return Result::ok();
    edges_.push_back({&destination, nullptr, output, input});
    ++destination.incoming_;
    // -1 marks the destination as fed again, clearing any time stamped when its last input went
    // away.
    destination.silentSince = -1;
    context_.graphChanged();
    return Result::ok();
}

Result AudioNode::connect(AudioParam& destination, int output) {
    if (&destination.owner().context_ != &context_)
        return Result::fail(Error::InvalidValue, "nodes belong to different contexts");
    if (output < 0 || output >= numberOfOutputs()) return Result::fail(Error::IndexSize, "no such output");
    for (const Edge& e : edges_)
        if (e.param == &destination && e.output == output) return Result::ok();
    AudioNode& owner = destination.owner();
    // A parameter edge targets the parameter's owner on input 0 and counts toward the owner's
    // incoming_, just as a node edge does.
    edges_.push_back({&owner, &destination, output, 0});
    ++owner.incoming_;
    owner.silentSince = -1;
    context_.graphChanged();
    return Result::ok();
}

template <class Match>
bool AudioNode::removeEdgesWhere(Match match) {
    // Returns whether anything was removed; the disconnect overloads turn false into an error.
    // graphChanged is called once per call, after all matching edges are gone, not once per edge.
    bool changed = false;
    std::erase_if(edges_, [&](const Edge& e) {
        if (!match(e)) return false;
        if (--e.to->incoming_ == 0) e.to->silentSince = context_.currentTime();
        changed = true;
        return true;
    });
    if (changed) context_.graphChanged();
    return changed;
}

void AudioNode::disconnect() {
    // Never fails, even when there are no edges.
    removeEdgesWhere([](const Edge&) { return true; });
}

Result AudioNode::disconnect(int output) {
    if (output < 0 || output >= numberOfOutputs()) return Result::fail(Error::IndexSize, "no such output");
    // Drops edges into both nodes and parameters from that output, and succeeds even when none
    // exist.
    removeEdgesWhere([output](const Edge& e) { return e.output == output; });
    return Result::ok();
}

Result AudioNode::disconnect(AudioNode& destination) {
    // Matches only edges into the node's inputs; edges into that node's parameters stay.
    if (!removeEdgesWhere([&](const Edge& e) { return e.to == &destination && !e.param; }))
        return Result::fail(Error::InvalidValue, "not connected to that node");
    return Result::ok();
}

Result AudioNode::disconnect(AudioNode& destination, int output, int input) {
    if (!removeEdgesWhere([&](const Edge& e) {
            return e.to == &destination && !e.param && e.output == output && e.input == input;
        }))
        return Result::fail(Error::InvalidValue, "no such connection");
    return Result::ok();
}

Result AudioNode::disconnect(AudioParam& destination) {
    if (!removeEdgesWhere([&](const Edge& e) { return e.param == &destination; }))
        return Result::fail(Error::InvalidValue, "not connected to that parameter");
    return Result::ok();
}

Result AudioNode::disconnect(AudioParam& destination, int output) {
    if (!removeEdgesWhere([&](const Edge& e) { return e.param == &destination && e.output == output; }))
        return Result::fail(Error::InvalidValue, "no such connection");
    return Result::ok();
}

void AudioNode::forgetTarget(const AudioNode* gone) {
    // Unlike removeEdgesWhere, this leaves incoming_ and silentSince alone and does not call
    // graphChanged.
    std::erase_if(edges_, [gone](const Edge& e) { return e.to == gone; });
}

void AudioNode::applyConfig(const ChannelConfig& c) {
    // The getters see the new value at once; the render copy changes only when the posted command
    // runs, and c is captured by value.
    config_ = c;
    context_.channelsChanged();
    context_.post([this, c] { renderConfig_ = c; });
}

Result AudioNode::setChannelCount(int count) {
    // The range check comes first and fails with NotSupported. The subclass check then sees the
    // whole proposed config, and config_ stays unchanged on any failure.
    if (count < 1 || count > kMaxChannels) return Result::fail(Error::NotSupported, "channel count out of range");
    ChannelConfig c = config_;
    c.count = count;
    if (Result r = checkChannelConfig(c); !r) return r;
    applyConfig(c);
    return Result::ok();
}

Result AudioNode::setChannelCountMode(ChannelCountMode mode) {
    ChannelConfig c = config_;
    c.mode = mode;
    if (Result r = checkChannelConfig(c); !r) return r;
    applyConfig(c);
    return Result::ok();
}

Result AudioNode::setChannelInterpretation(ChannelInterpretation interpretation) {
    ChannelConfig c = config_;
    c.interpretation = interpretation;
    if (Result r = checkChannelConfig(c); !r) return r;
    applyConfig(c);
    return Result::ok();
}

void AudioNode::advanceParams(const RenderQuantum& q) {
    // With no parameters, held stays INT64_MAX, so paramsHeldThrough is true for any frame.
    // Otherwise it is true only until the earliest frame at which one of them stops holding.
    int64_t held = INT64_MAX;
    for (AudioParam* p : params_) {
        bool constant;
        p->process(q, constant);
        held = std::min(held, p->heldUntil());
    }
    paramsHeldUntil_ = held;
}

}  // namespace wa
