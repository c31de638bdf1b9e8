#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/Instrument.h"
#include "audio/NoteMap.h"
#include "time/Scheduler.h"
#include "webaudio/WebAudio.h"

namespace lido {

// A sympathetic string: a sine mixed straight into the voice envelope.
struct SympatheticString {
    std::shared_ptr<wa::OscillatorNode> osc;
    std::shared_ptr<wa::GainNode> gain;
    double baseFreq = 0;
};

// One sounding sitar note: the main string through the buzz and the body,
// and four sympathetic strings, under one envelope.
struct SitarVoice {
    static constexpr size_t kSympathetic = 4;

    std::shared_ptr<wa::OscillatorNode> mainOsc;  // sawtooth
    std::array<SympatheticString, kSympathetic> sympatheticOscs;
    std::shared_ptr<wa::GainNode> gain;  // the voice envelope
    std::shared_ptr<wa::GainNode> mainGain;
    std::shared_ptr<wa::WaveShaperNode> waveshaper;
    std::shared_ptr<wa::BiquadFilterNode> bodyFilter;  // bandpass
    double freq = 0;
    double velocity = 0;
    double startTime = 0;  // audio clock, seconds
    double buzzAmount = 0;  // of the curve the wave shaper holds
};

// Sitar: a main string that slides up into pitch through a buzzing wave
// shaper and a band-pass body, with sympathetic strings around it. Every
// display frame gives every held voice a fresh buzz curve.
class Sitar final : public Instrument {
public:
    Sitar(AudioEngine& engine, Scheduler& scheduler);

    std::string_view name() const override { return "sitar"; }
    void noteOn(std::string_view note, double velocity = kDefaultVelocity) override;
    void noteOff(std::string_view note) override;
    void update() override;
    // Releases every voice; the releases run on after the sitar is gone.
    void dispose() override;

    // Sounding voices by note name, in the order they started.
    NoteMap<SitarVoice> voices;

private:
    void giveBuzz(SitarVoice& voice, double amount);

    AudioEngine& engine_;
    Scheduler& scheduler_;
    // The last curve computed: voices in one frame share the same amount.
    std::vector<float> curve_;
    double curveAmount_ = -1;
};

}  // namespace lido
