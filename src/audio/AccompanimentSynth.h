#pragma once

#include <fluidsynth/types.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/LatestValue.h"
#include "webaudio/nodes/HostedSourceNode.h"

namespace lido {

struct FluidSynthApi;

// A General MIDI band: one FluidSynth synthesizer with all sixteen channels
// (channel 10 plays the drum bank), fed timed channel messages and rendered
// on the engine's render thread as a hosted source.
//
// Events carry a position on the song's transport, not a time: the control
// thread publishes how positions map onto the audio clock (an anchor, a
// rate and a point the song holds at), and the render thread sounds each
// event in the 64-frame block nearest to its moment. So a tempo change or a
// wait moves what is already queued, with no message to take back, and a
// song that goes on after a wait is heard at the next block.
//
// The presets the song may select are read on the loading thread and kept
// in memory for the synthesizer's life, so a program change on the render
// thread never reads the disk.
class AccompanimentSynth final : public wa::HostedRenderer {
public:
    struct Loaded {
        std::shared_ptr<AccompanimentSynth> synth;  // null on failure
        std::string error;
    };

    // Reads the SoundFont and the samples of every (bank, program) in
    // `presets` (bank 128: drum kits), for a band of `parts` parts. Blocks:
    // run it off the UI thread.
    static Loaded load(const std::string& soundFontPath, const std::vector<std::pair<int, int>>& presets,
                       size_t parts, float sampleRate);

    ~AccompanimentSynth() override;
    AccompanimentSynth(const AccompanimentSynth&) = delete;
    AccompanimentSynth& operator=(const AccompanimentSynth&) = delete;

    // One channel message at a transport position.
    struct Event {
        double position = 0;
        uint32_t part = kNoPart;  // a note's part, for the mutes
        uint8_t status = 0;
        uint8_t data1 = 0;
        uint8_t data2 = 0;
        uint32_t generation = 0;  // set by post
    };
    static constexpr uint32_t kNoPart = 0xFFFFFFFF;

    // How transport positions fall on the audio clock: position p sounds at
    // frame anchorFrame + (p - anchorPosition) / positionsPerFrame, except
    // that the song stops at `hold` (infinity: no hold) until a mapping
    // without it comes. Nothing sounds while `running` is false.
    struct Mapping {
        double anchorFrame = 0;
        double anchorPosition = 0;
        double positionsPerFrame = 0;
        double hold = 0;
        bool running = false;
    };

    // Control thread -----------------------------------------------------
    // Queues an event; events go in position order. False when the queue is
    // full (try again later).
    bool post(Event event);
    void publish(const Mapping& mapping) { mapping_.write(mapping); }
    // Stops every sound at once and forgets every queued event.
    void cut();
    // A muted part's notes do not start; those sounding go on until their ends
    // (the caller sends them).
    void setMuted(size_t part, bool muted);
    bool muted(size_t part) const;
    size_t parts() const { return mutes_.size(); }
    size_t queueRoom() const;

    // Any thread: what the render thread has done.
    bool silent() const { return silent_.load(std::memory_order_acquire); }
    // Note-ons sounded so far, and the frame of the latest.
    uint64_t notesStarted() const { return notesStarted_.load(std::memory_order_acquire); }
    int64_t lastNoteFrame() const { return lastNoteFrame_.load(std::memory_order_acquire); }
    // The preset on a channel (bank, program), as the synthesizer has it. On
    // the thread that renders (tests: the one driving an offline context).
    std::pair<int, int> channelPreset(int channel) const;

    // Render thread --------------------------------------------------------
    bool render(float* const* planes, int channels, size_t frames) override;
    bool renderAt(int64_t firstFrame, float* const* planes, int channels, size_t frames) override;

private:
    static constexpr size_t kQueueSize = 1 << 14;
    static constexpr int kBlock = 64;  // FluidSynth's own block

    AccompanimentSynth() = default;
    void apply(const Event& e, int64_t frame);
    void programChange(int channel, int program);
    void soundOff();
    bool pinned(int bank, int program) const { return bank >= 0 && bank <= 128 && pinned_[size_t(bank) * 128 + size_t(program & 127)]; }

    const FluidSynthApi* fs_ = nullptr;  // set before the synthesizer is made
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    std::bitset<129 * 128> pinned_;
    std::vector<std::atomic<bool>> mutes_;

    std::array<Event, kQueueSize> queue_{};
    std::atomic<size_t> head_{0};  // written by the control thread
    std::atomic<size_t> tail_{0};  // written by the render thread
    std::atomic<uint32_t> generation_{0};
    std::atomic<uint32_t> cuts_{0};
    LatestValue<Mapping> mapping_;

    // Render thread's.
    uint32_t seenGeneration_ = 0;
    uint32_t seenCuts_ = 0;
    std::array<int, 16> bankSelect_{};
    int64_t nextFrame_ = 0;
    std::array<float, kBlock> scratch_{};

    std::atomic<bool> silent_{true};
    std::atomic<uint64_t> notesStarted_{0};
    std::atomic<int64_t> lastNoteFrame_{-1};
};

}  // namespace lido
