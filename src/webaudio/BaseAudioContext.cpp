/*
 * Keeps the control thread's registry of nodes and turns each graph change into a compiled render
 * program, which a posted command swaps in on the render thread. Factory methods adopt each new
 * node; that marks the graph dirty and commits at once unless a batch is open. pumpEvents, on the
 * control thread, frees finished commands, delivers ended notices in the order they were pushed,
 * and now and then collects unused nodes. renderQuantum, on the render thread, runs pending
 * commands before the current program, then publishes the new frame count and updates the count of
 * silent frames.
 */
#include "webaudio/BaseAudioContext.h"

#include "webaudio/AudioBuffer.h"
#include "webaudio/AudioNode.h"
#include "webaudio/MultichannelReach.h"
#include "webaudio/nodes/AnalyserNode.h"
#include "webaudio/nodes/AudioCaptureNode.h"
#include "webaudio/nodes/AudioBufferSourceNode.h"
#include "webaudio/nodes/AudioDestinationNode.h"
#include "webaudio/nodes/AudioScheduledSourceNode.h"
#include "webaudio/nodes/BiquadFilterNode.h"
#include "webaudio/nodes/ConstantSourceNode.h"
#include "webaudio/nodes/ConvolverNode.h"
#include "webaudio/nodes/DelayNode.h"
#include "webaudio/nodes/DynamicsCompressorNode.h"
#include "webaudio/nodes/GainNode.h"
#include "webaudio/nodes/HostedSourceNode.h"
#include "webaudio/nodes/OscillatorNode.h"
#include "webaudio/nodes/WaveShaperNode.h"

namespace wa {

namespace {
// Set per thread, so code can tell whether it runs on the render thread; the offline context sets
// it only around each quantum it renders.
thread_local bool tRenderThread = false;
}
bool isRenderThread() { return tRenderThread; }
void setRenderThread(bool on) { tRenderThread = on; }

// The destination is registered like any other node and committed at once, so the first quantum
// that runs the posted swap already has a program.
BaseAudioContext::BaseAudioContext(int channels, float sampleRate) : sampleRate_(sampleRate) {
    destination_ = std::make_shared<AudioDestinationNode>(*this, channels);
    nodes_.push_back(destination_);
    commitGraph();
}

// Pending commands are deleted without running, so a program posted but never swapped in goes with
// them, before the current one is released.
BaseAudioContext::~BaseAudioContext() {
    commands_.drainAll();
    program_.reset();
}

void BaseAudioContext::shutdownRendering() { commands_.drainAll(); }

std::shared_ptr<GainNode> BaseAudioContext::createGain() { return adopt(std::make_shared<GainNode>(*this)); }
std::shared_ptr<OscillatorNode> BaseAudioContext::createOscillator() {
    return adopt(std::make_shared<OscillatorNode>(*this));
}
std::shared_ptr<BiquadFilterNode> BaseAudioContext::createBiquadFilter() {
    return adopt(std::make_shared<BiquadFilterNode>(*this));
}
std::shared_ptr<DelayNode> BaseAudioContext::createDelay(double maxDelayTime) {
    // Written as a negated test so NaN is refused too: 0, negative values and 180 seconds or more
    // all give null.
    if (!(maxDelayTime > 0 && maxDelayTime < 180)) return nullptr;
    return adopt(std::make_shared<DelayNode>(*this, maxDelayTime));
}
std::shared_ptr<AudioBufferSourceNode> BaseAudioContext::createBufferSource() {
    return adopt(std::make_shared<AudioBufferSourceNode>(*this));
}
std::shared_ptr<ConstantSourceNode> BaseAudioContext::createConstantSource() {
    return adopt(std::make_shared<ConstantSourceNode>(*this));
}
std::shared_ptr<DynamicsCompressorNode> BaseAudioContext::createDynamicsCompressor() {
    return adopt(std::make_shared<DynamicsCompressorNode>(*this));
}
std::shared_ptr<AnalyserNode> BaseAudioContext::createAnalyser() {
    return adopt(std::make_shared<AnalyserNode>(*this));
}
std::shared_ptr<ConvolverNode> BaseAudioContext::createConvolver() {
    return adopt(std::make_shared<ConvolverNode>(*this));
}
std::shared_ptr<WaveShaperNode> BaseAudioContext::createWaveShaper() {
    return adopt(std::make_shared<WaveShaperNode>(*this));
}
std::shared_ptr<AudioCaptureNode> BaseAudioContext::createCapture(int channels, size_t capacityFrames) {
    if (channels < 1 || channels > kMaxChannels || capacityFrames > (size_t(1) << 24)) return nullptr;
    return adopt(std::make_shared<AudioCaptureNode>(*this, channels, capacityFrames));
}
std::shared_ptr<HostedSourceNode> BaseAudioContext::createHostedSource(int channels) {
    if (channels < 1 || channels > kMaxChannels) return nullptr;
    return adopt(std::make_shared<HostedSourceNode>(*this, channels));
}
std::shared_ptr<AudioBuffer> BaseAudioContext::createBuffer(int channels, size_t length, float sampleRate) {
    return AudioBuffer::create(channels, length, sampleRate);
}

// Inside a Batch only the flag is set; the Batch destructor, or pumpEvents, commits later.
void BaseAudioContext::graphChanged() {
    dirty_ = true;
    if (batchDepth_ == 0) commitGraph();
}

std::vector<AudioNode*> BaseAudioContext::liveNodes() const {
    std::vector<AudioNode*> live;
    live.reserve(nodes_.size());
    for (auto& n : nodes_) live.push_back(n.get());
    return live;
}

void BaseAudioContext::channelsChanged() {
    announceMultichannelInputs(liveNodes());
}

// The old program ends up captured by the lambda, so it is destroyed when collect() deletes the
// finished command on the control thread, not on the render thread.
void BaseAudioContext::commitGraph() {
    dirty_ = false;
    const std::vector<AudioNode*> live = liveNodes();
    // Before the program that could bring them a second channel: what a node
    // prepares for one reaches the render thread first.
    announceMultichannelInputs(live);
    auto program = RenderProgram::compile(live, &layout_);
    post([this, program = std::move(program)]() mutable {
        program->takeSleepFrom(program_.get());
        std::swap(program_, program);
    });
    lastCommit_ = std::chrono::steady_clock::now();
}

// Render thread: the push is lock-free, so the thread never blocks; pumpEvents later delivers the
// notice on the control thread.
void BaseAudioContext::notifyEnded(AudioScheduledSourceNode* node) {
    EndedNotice* notice = node->endedNotice();
    ended_.push(notice);
}

// housekeeping_ keeps the posts made during collection from resuming a suspended context; Done
// clears it on every return path.
void BaseAudioContext::collectGarbage() {
    housekeeping_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{housekeeping_};
    const double now = currentTime();
    std::vector<std::shared_ptr<AudioNode>> dead;
    ++batchDepth_;
    // What a collected node fed may have nothing left feeding it; the ones
    // without a tail go in the same pass, so a released voice leaves the
    // graph in one change (one new render program) rather than one per link
    // of its chain.
    for (bool more = true; more;) {
        const size_t before = dead.size();
        for (size_t i = 0; i < nodes_.size();) {
            AudioNode* n = nodes_[i].get();
            bool gone = false;
            // A use count of 1 means only the registry holds the node. Active sources stay; a
            // scheduled source that is no longer active goes at once; any other node goes after
            // having no inputs for its tailTime. Example: a tail of 0.5 s first seen without
            // inputs at 2.0 s is removed on the first pass at 2.5 s or later.
            if (nodes_[i].use_count() == 1 && n != destination_.get()) {
                if (n->isActiveSource()) {
                    gone = false;
                } else if (dynamic_cast<AudioScheduledSourceNode*>(n)) {
                    gone = true;
                } else if (n->incomingCount() == 0) {
                    if (n->silentSince < 0) n->silentSince = now;
                    gone = now - n->silentSince >= n->tailTime();
                }
            }
            if (!gone) {
                ++i;
                continue;
            }
            dead.push_back(std::move(nodes_[i]));
            // Swap-remove: the last node fills slot i and i does not advance, so the moved node is
            // checked next; the order of nodes_ is not kept.
            nodes_[i] = std::move(nodes_.back());
            nodes_.pop_back();
        }
        // Only this pass's removals are disconnected and forgotten by the survivors; that can
        // leave a downstream node without inputs, so the loop repeats until a pass removes
        // nothing.
        for (size_t k = before; k < dead.size(); ++k) {
            dead[k]->disconnect();
            for (auto& n : nodes_) n->forgetTarget(dead[k].get());
        }
        more = dead.size() > before;
    }
    --batchDepth_;
    if (dead.empty()) return;
    commitGraph();
    // The nodes are freed here, on the control thread, once the render thread
    // has moved to the program without them.
    post([dead = std::move(dead)] {});
}

void BaseAudioContext::pumpEvents() {
    commands_.collect();
    // takeAll returns the newest first; reversing delivers notices in the order they were pushed.
    EndedNotice* n = LockFreeStack<EndedNotice>::reverse(ended_.takeAll());
    const bool someEnded = n != nullptr;
    while (n) {
        EndedNotice* next = n->next;
        n->node->deliverEnded();
        n = next;
    }
    // A look over every node costs more than a quantum's worth of a small
    // graph: an offline render pumps after each quantum, so collect when a
    // source has ended or every few milliseconds of audio.
    constexpr int64_t kCollectEveryFrames = 1024;
    const int64_t frame = currentFrame();
    // Collects when a source ended, on the first pump, once 1024 frames have passed since the last
    // collection, or when the frame count has gone backwards; at 48 kHz, 1024 frames is about 21
    // ms.
    if (someEnded || collectedAt_ < 0 || frame - collectedAt_ >= kCollectEveryFrames || frame < collectedAt_) {
        collectedAt_ = frame;
        collectGarbage();
    }
    if (dirty_ && batchDepth_ == 0) commitGraph();
}

const AudioBus& BaseAudioContext::renderQuantum() {
    // Commands run first, so a swap or change posted before this quantum applies from its first
    // frame.
    commands_.runPending();
    RenderQuantum q;
    q.frame = renderedFrames_.load(std::memory_order_relaxed);
    q.index = quantumIndex_++;
    q.sampleRate = sampleRate_;
    if (program_) program_->run(q);
    // Only this thread writes the count; the release store pairs with the acquire loads in
    // currentTime and currentFrame, so they see a count whose quantum is complete.
    renderedFrames_.store(q.frame + static_cast<int64_t>(kRenderQuantum), std::memory_order_release);
    const AudioBus& out = destination_->input(0);
    noteSilence(out);
    return out;
}

void BaseAudioContext::noteSilence(const AudioBus& out) {
    // Below -100 dBFS: the last of a reverb's or a release's tail counts as
    // silence, as no one hears it.
    constexpr float kInaudible = 1e-5f;
    // A bus flagged silent counts without a scan; otherwise the scan stops at the first sample
    // above 1e-5 in magnitude. A quiet quantum adds kRenderQuantum frames, and any audible one
    // resets the count to zero.
    bool quiet = true;
    if (!out.silent)
        for (int c = 0; c < out.channels && quiet; ++c) {
            const float* x = out.channel(c);
            for (size_t i = 0; i < kRenderQuantum; ++i)
                if (x[i] > kInaudible || x[i] < -kInaudible) {
                    quiet = false;
                    break;
                }
        }
    if (quiet) silentFrames_.fetch_add(int64_t(kRenderQuantum), std::memory_order_relaxed);
    else silentFrames_.store(0, std::memory_order_relaxed);
}

}  // namespace wa
