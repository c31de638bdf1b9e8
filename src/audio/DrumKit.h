#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "audio/AudioEngine.h"
#include "audio/DrumExpression.h"
#include "audio/Instrument.h"
#include "audio/Random.h"
#include "time/Scheduler.h"
#include "webaudio/WebAudio.h"

namespace lido {

enum class Drum { Kick, Snare, Hihat, Openhat, Tom1, Tom2, Tom3, Clap, Ride, Crash, Cowbell };

// Synthesized drums. Every hit builds its own one-shot graph that stops by
// itself; nothing is kept, so note-off, update and dispose leave hits to
// ring out, and hits overlap freely.
class DrumKit final : public Instrument {
public:
    static constexpr uint64_t kDefaultNoiseSeed = 0x5EED0D2C;

    DrumKit(AudioEngine& engine, Scheduler& scheduler, uint64_t noiseSeed = kDefaultNoiseSeed);

    std::string_view name() const override { return "drums"; }
    void noteOn(std::string_view note, double velocity = kDefaultVelocity) override;
    void noteOff(std::string_view) override {}
    void update() override {}
    void dispose() override {}

    // The drum of a note: a sharp plays the drum of its natural, and every
    // note outside C3 to C5 plays the kick.
    static Drum drumFor(std::string_view note);

private:
    struct Hit;
    struct ChaosBand;
    struct Band;

    void kick(const Hit& hit);
    void snare(const Hit& hit);
    void tom(const Hit& hit, double baseHz);
    void cowbell(const Hit& hit);
    void clap(const Hit& hit);
    // The hi-hats, the ride and the crash: filtered noise.
    void cymbal(const Hit& hit, Drum drum);

    // A path's gain: level × velocity at t0, down to 0.001 at t0 + length,
    // into the master gain.
    std::shared_ptr<wa::GainNode> envelope(const Hit& hit, double t0, double level, double length);
    // Where a path's sources connect: the filter the hit's mode gives the
    // path, feeding `gain` (`outside` in the modes other than filter and
    // chaos, a band-pass in those two), or `gain` itself when it has none.
    wa::AudioNode& pathInput(const Hit& hit, wa::GainNode& gain, const std::optional<Band>& outside,
                             const ChaosBand& chaos, double phase = 0);
    std::shared_ptr<wa::OscillatorNode> oscillator(const Hit& hit, wa::OscillatorType type);
    // A fresh buffer of white noise, `seconds` long, in a source not started.
    std::shared_ptr<wa::AudioBufferSourceNode> noiseSource(double seconds);

    AudioEngine& engine_;
    Scheduler& scheduler_;
    Random noise_;
};

}  // namespace lido
