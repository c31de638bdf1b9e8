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

// One sine partial of a piano note.
struct PianoPartial {
    std::shared_ptr<wa::OscillatorNode> osc;
    std::shared_ptr<wa::GainNode> gain;
    double ratio = 1;    // multiple of the note frequency
    double baseAmp = 1;  // relative amplitude
};

// One sounding piano note: six partials into one filter and the envelope.
struct PianoVoice {
    static constexpr size_t kPartials = 6;

    std::array<PianoPartial, kPartials> oscs;  // ratios 1 to 6
    std::shared_ptr<wa::GainNode> gain;        // the voice envelope
    std::shared_ptr<wa::BiquadFilterNode> filter;
    double freq = 0;
    double velocity = 0;
    double startTime = 0;  // audio clock, seconds
};

// Additive piano: a struck envelope that sustains towards a fixed floor, the
// expression reshaping filter, tuning and partials of every held note.
class Piano final : public Instrument {
public:
    Piano(AudioEngine& engine, Scheduler& scheduler);

    std::string_view name() const override { return "piano"; }
    void noteOn(std::string_view note, double velocity = kDefaultVelocity) override;
    // The release lengthens with the expression at this moment.
    void noteOff(std::string_view note) override;
    void update() override;
    // Releases every voice; the releases run on after the piano is gone.
    void dispose() override;

    // Sounding voices by note name, in the order they started.
    NoteMap<PianoVoice> voices;

private:
    AudioEngine& engine_;
    Scheduler& scheduler_;
};

}  // namespace lido
