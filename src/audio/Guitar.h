#pragma once

#include <memory>
#include <string_view>

#include "audio/AudioEngine.h"
#include "audio/GuitarEffects.h"
#include "audio/Instrument.h"
#include "audio/NoteMap.h"
#include "audio/Random.h"
#include "time/Scheduler.h"
#include "webaudio/WebAudio.h"

namespace lido {

// One plucked note: its computed string played once through two body
// resonances and its level.
struct GuitarVoice {
    std::shared_ptr<wa::AudioBufferSourceNode> source;
    std::shared_ptr<wa::GainNode> gain;
    // Lower (100 Hz) and upper (250 Hz) body resonance; the `harmonics` mode
    // drives the upper one's gain.
    std::shared_ptr<wa::BiquadFilterNode> body1;
    std::shared_ptr<wa::BiquadFilterNode> body2;
    double freq = 0;
    double velocity = 0;
    double startTime = 0;  // audio-clock seconds of the note-on
};

// A synthesized plucked string: each note-on computes three seconds of a
// Karplus–Strong string from the note, velocity and the engine's brightness,
// and plays it into the guitar's own amp and effects chain. The note decays
// by itself; a note-off damps it within 30 ms.
class Guitar final : public Instrument {
public:
    // Builds the effects chain when the engine already has its context.
    Guitar(AudioEngine& engine, Scheduler& scheduler);
    // The guitar and its chain must go before the engine's context does.
    ~Guitar() override;
    Guitar(const Guitar&) = delete;
    Guitar& operator=(const Guitar&) = delete;

    std::string_view name() const override { return "guitar"; }
    void noteOn(std::string_view note, double velocity = kDefaultVelocity) override;
    void noteOff(std::string_view note) override;
    void update() override;
    // Damps every voice and disposes the chain, which cuts whatever still
    // sounds through it; `effects` is null afterwards.
    void dispose() override;

    // Sounding voices by note name, in the order they started. A voice
    // leaves at its note-off or when its string has played out.
    NoteMap<GuitarVoice> voices;
    // What the amp and effects controls act on; null without a context at
    // construction, and after `dispose`.
    std::unique_ptr<GuitarEffects> effects;
    // The excitation noise. Reseeding it before a note makes the note's
    // string the same every time.
    Random noise;

private:
    AudioEngine& engine_;
    Scheduler& scheduler_;
    // Voices' end-of-play handlers may run after the guitar has gone; they
    // look here first.
    std::shared_ptr<char> lifetime_ = std::make_shared<char>();
};

}  // namespace lido
