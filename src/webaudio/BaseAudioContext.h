#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "webaudio/AudioBus.h"
#include "webaudio/CommandQueue.h"
#include "webaudio/RenderProgram.h"
#include "webaudio/RenderQuantum.h"

namespace wa {

class AudioNode;
class AudioCaptureNode;
class HostedSourceNode;
class AnalyserNode;
class AudioBuffer;
class AudioDestinationNode;
class AudioBufferSourceNode;
class AudioScheduledSourceNode;
class BiquadFilterNode;
class ConstantSourceNode;
class ConvolverNode;
class DelayNode;
class DynamicsCompressorNode;
class GainNode;
class OscillatorNode;
class WaveShaperNode;

// The message a source sends when it ends; it lives inside the source node.
struct EndedNotice {
    EndedNotice* next = nullptr;
    AudioScheduledSourceNode* node = nullptr;
};

// What the realtime and offline contexts share: the node registry, the
// hand-over of changes to the render thread, and the rendering of one quantum.
class BaseAudioContext {
public:
    BaseAudioContext(int channels, float sampleRate);
    virtual ~BaseAudioContext();
    BaseAudioContext(const BaseAudioContext&) = delete;
    BaseAudioContext& operator=(const BaseAudioContext&) = delete;

    float sampleRate() const { return sampleRate_; }
    // Seconds rendered so far, as last published by the render thread.
    double currentTime() const {
        return static_cast<double>(renderedFrames_.load(std::memory_order_acquire)) / sampleRate_;
    }
    int64_t currentFrame() const { return renderedFrames_.load(std::memory_order_acquire); }
    AudioDestinationNode& destination() { return *destination_; }

    std::shared_ptr<GainNode> createGain();
    std::shared_ptr<OscillatorNode> createOscillator();
    std::shared_ptr<BiquadFilterNode> createBiquadFilter();
    std::shared_ptr<DelayNode> createDelay(double maxDelayTime = 1.0);
    std::shared_ptr<AudioBufferSourceNode> createBufferSource();
    std::shared_ptr<ConstantSourceNode> createConstantSource();
    std::shared_ptr<DynamicsCompressorNode> createDynamicsCompressor();
    std::shared_ptr<AnalyserNode> createAnalyser();
    std::shared_ptr<ConvolverNode> createConvolver();
    std::shared_ptr<WaveShaperNode> createWaveShaper();
    // Capture of what reaches the node, for a consumer on another thread.
    std::shared_ptr<AudioCaptureNode> createCapture(int channels = 2, size_t capacityFrames = 1 << 17);
    // A source rendered by the application's own renderer.
    std::shared_ptr<HostedSourceNode> createHostedSource(int channels = 2);
    // Null when the arguments are out of range.
    std::shared_ptr<AudioBuffer> createBuffer(int channels, size_t length, float sampleRate);

    // Control thread: delivers `onended` notifications and lets go of nodes
    // nobody uses any more. The application calls this once per display
    // frame; the offline context calls it between quanta.
    void pumpEvents();

    // Several graph changes recompile the render program once.
    class Batch {
    public:
        explicit Batch(BaseAudioContext& c) : c_(c) { ++c_.batchDepth_; }
        ~Batch() { if (--c_.batchDepth_ == 0 && c_.dirty_) c_.commitGraph(); }
    private:
        BaseAudioContext& c_;
    };

    // Time stands still and nothing is rendered while suspended (see
    // AudioContext); a context that renders on demand is never suspended.
    // Control thread.
    virtual void suspend() {}
    virtual void resume() {}
    bool isSuspended() const { return suspended_.load(std::memory_order_acquire); }
    // How long everything rendered has been silent, by the audio clock.
    double silentSeconds() const {
        return static_cast<double>(silentFrames_.load(std::memory_order_relaxed)) / sampleRate_;
    }

    size_t liveNodeCount() const { return nodes_.size(); }
    // When the last change of the graph was handed to the render thread.
    std::chrono::steady_clock::time_point lastGraphCommit() const { return lastCommit_; }

    // Engine internals ------------------------------------------------------
    // A change for the render thread; one that comes while the context is
    // suspended wakes it, so nothing played is ever held back. The graph's
    // own housekeeping (freeing what nobody uses) waits instead.
    template <class F>
    void post(F&& fn) {
        commands_.post(std::forward<F>(fn));
        if (!housekeeping_ && suspended_.load(std::memory_order_relaxed)) resume();
    }
    void graphChanged();
    // A node's channel settings changed: what can now carry more channels
    // is told before the change reaches the render thread.
    void channelsChanged();
    void notifyEnded(AudioScheduledSourceNode* node);  // render thread

    template <class T>
    std::shared_ptr<T> adopt(std::shared_ptr<T> node) {
        nodes_.push_back(node);
        graphChanged();
        return node;
    }

protected:
    // Render thread: one quantum into the destination bus.
    const AudioBus& renderQuantum();
    void commitGraph();
    std::vector<AudioNode*> liveNodes() const;
    void shutdownRendering();  // the render thread has stopped for good

    CommandQueue commands_;
    std::atomic<bool> suspended_{false};
    std::atomic<int64_t> silentFrames_{0};

private:
    void collectGarbage();
    // Render thread: counts the quantum into the silence that has lasted.
    void noteSilence(const AudioBus& out);

    float sampleRate_;
    std::atomic<int64_t> renderedFrames_{0};
    uint64_t quantumIndex_ = 0;
    int64_t collectedAt_ = -1;  // control thread: the frame of the last collection
    std::vector<std::shared_ptr<AudioNode>> nodes_;
    std::shared_ptr<AudioDestinationNode> destination_;
    std::unique_ptr<RenderProgram> program_;  // render thread's
    RenderProgram::Layout layout_;            // control thread: the last program compiled
    LockFreeStack<EndedNotice> ended_;
    int batchDepth_ = 0;
    bool housekeeping_ = false;  // control thread: collecting garbage
    bool dirty_ = false;
    std::chrono::steady_clock::time_point lastCommit_;
};

}  // namespace wa
