#pragma once

#include <fluidsynth/types.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/SoundVariants.h"
#include "webaudio/AudioBus.h"
#include "webaudio/nodes/HostedSourceNode.h"


namespace lido {

struct FluidSynthApi;

// One FluidSynth synthesizer playing one preset of a SoundFont, rendered on
// the engine's render thread as a hosted source. Loading happens on any thread
// but the render thread and blocks; once loaded, the player belongs to the
// render thread: noteOn, noteOff and render are called only there (the
// application posts note events through the context's command queue), so the
// synthesizer runs without its internal lock.
class SoundFontPlayer final : public wa::HostedRenderer {
public:
    struct Loaded {
        std::shared_ptr<SoundFontPlayer> player;  // null on failure
        std::string error;                        // why, in plain words
    };

    // Reads the SoundFont's structure and only the chosen preset's samples.
    // With `preset` null, only checks that the file is a readable SoundFont.
    static Loaded load(const std::string& path, const PresetRequest* preset, float sampleRate);

    ~SoundFontPlayer() override;
    SoundFontPlayer(const SoundFontPlayer&) = delete;
    SoundFontPlayer& operator=(const SoundFontPlayer&) = delete;

    // The preset that plays, as the SoundFont names it ("TR-808").
    const std::string& presetName() const { return presetName_; }
    int bank() const { return bank_; }
    int program() const { return program_; }

    // Render thread.
    void noteOn(int key, int velocity);
    void noteOff(int key);
    bool render(float* const* planes, int channels, size_t frames) override;

    // Any thread: no voice sounded in the last rendered quantum.
    bool silent() const { return silent_.load(std::memory_order_acquire); }

    // (key, velocity) of every sounding voice. On the thread that renders:
    // the render thread, or the thread that drives an offline context.
    std::vector<std::pair<int, int>> soundingNotes() const;

private:
    SoundFontPlayer() = default;

    const FluidSynthApi* fs_ = nullptr;  // set before the synthesizer is made
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    int channel_ = 0;
    int bank_ = 0;
    int program_ = 0;
    std::string presetName_;
    std::atomic<bool> silent_{true};
    std::array<float, wa::kRenderQuantum> scratch_{};  // the right side of a mono node
};

}  // namespace lido
