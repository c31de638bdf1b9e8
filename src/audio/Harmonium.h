#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "audio/AudioEngine.h"
#include "audio/Instrument.h"
#include "audio/NoteMap.h"
#include "time/Scheduler.h"
#include "webaudio/WebAudio.h"

namespace lido {

// One sounding harmonium note: four oscillators, each through its own gain,
// into one filter and the output gain.
struct HarmoniumVoice {
    // Fundamental (sawtooth), square, sub-octave (sawtooth), fifth (sine).
    std::array<std::shared_ptr<wa::OscillatorNode>, 4> oscs;
    std::array<std::shared_ptr<wa::GainNode>, 4> oscGains;
    std::shared_ptr<wa::GainNode> gain;
    std::shared_ptr<wa::BiquadFilterNode> filter;
    // The square again: several modes detune it apart from the others.
    std::shared_ptr<wa::OscillatorNode> osc2;
    double velocity = 0;
};

// A sustained reed-organ sound; `update` reshapes every held voice from the
// engine's expression and expression mode.
class Harmonium final : public Instrument {
public:
    Harmonium(AudioEngine& engine, Scheduler& scheduler);

    std::string_view name() const override { return "harmonium"; }
    void noteOn(std::string_view note, double velocity = kDefaultVelocity) override;
    void noteOff(std::string_view note) override;
    void update() override;
    void dispose() override;

    // Sounding voices by note name, in the order they started.
    NoteMap<HarmoniumVoice> voices;

private:
    AudioEngine& engine_;
    Scheduler& scheduler_;
};

}  // namespace lido
