/*
 * Plays a sustained reed-organ voice for each note. Each voice has four oscillators: a sawtooth, a
 * square, a sawtooth at half frequency and a sine at 1.5 × f. Each oscillator has its own gain,
 * and all feed one filter and an output gain wired to the engine's master gain. Note-on fades the
 * output gain in. Note-off fades it out, then after 250 ms on a Scheduler timer stops the
 * oscillators and disconnects the gain. `update` calls the apply function for the current
 * expression mode on each held voice, gliding gains, detunes and filter settings from expression
 * e, velocity and, for vibrato and chaos, wall-clock time.
 */
#include "audio/Harmonium.h"

#include <algorithm>
#include <cmath>

#include "audio/NoteFrequency.h"

namespace lido {

namespace {

// Indices into oscs and oscGains, in the order noteOn builds them.
enum Osc { Fundamental = 0, Square = 1, SubOctave = 2, Fifth = 3 };

constexpr double kAttackTarget = 0.1;
constexpr double kAttackTimeConstant = 0.03;
constexpr double kReleaseTimeConstant = 0.04;
constexpr double kCleanupMs = 250;

// setTargetAtTime approaches the target exponentially from t, closing about 63 % of the remaining
// gap per time constant. A 0.04 s release is therefore nearly silent well within the 250 ms
// cleanup.
void towards(wa::AudioParam& param, double target, double t, double timeConstant) {
    param.setTargetAtTime(static_cast<float>(target), t, timeConstant);
}

// osc2 is one of oscs, so it gets this detune too. The callers then schedule its own offset on the
// same parameter.
void allDetunes(HarmoniumVoice& voice, double cents, double t, double timeConstant) {
    for (auto& osc : voice.oscs) towards(osc->detune(), cents, t, timeConstant);
}

void applyVolume(HarmoniumVoice& voice, double e, double t) {
    const double v = voice.velocity;
    // Gain and cutoff follow e squared. e = 0.5 with velocity 0.8 gives (0.05 + 0.1375) × 0.8 =
    // 0.15 and 1725 Hz.
    towards(voice.gain->gain(), (0.05 + 0.55 * e * e) * v, t, 0.03);
    towards(voice.filter->frequency(), 300 + 5700 * e * e, t, 0.03);
    towards(voice.osc2->detune(), 1.5 + 8 * e, t, 0.05);
    towards(voice.oscGains[Fifth]->gain(), 0.06 * e * v, t, 0.05);
    towards(voice.oscGains[SubOctave]->gain(), (0.03 + 0.12 * e) * v, t, 0.05);
}

void applyPitch(HarmoniumVoice& voice, double e, double t) {
    const double v = voice.velocity;
    // The bend runs from −200 cents at e = 0 to +200 at e = 1, with the square 4 cents above the
    // rest.
    const double bend = (e - 0.5) * 400;
    allDetunes(voice, bend, t, 0.02);
    towards(voice.osc2->detune(), bend + 4, t, 0.02);
    towards(voice.gain->gain(), 0.3 * v, t, 0.03);
    towards(voice.filter->frequency(), 3000, t, 0.05);
    towards(voice.oscGains[Fifth]->gain(), 0.04 * v, t, 0.05);
    towards(voice.oscGains[SubOctave]->gain(), 0.08 * v, t, 0.05);
}

void applyFilter(HarmoniumVoice& voice, double e, double t) {
    const double v = voice.velocity;
    // The band-pass stays until the harmonics or vibrato mode sets low-pass again.
    voice.filter->setType(wa::BiquadType::Bandpass);
    towards(voice.filter->frequency(), 200 + 7800 * e, t, 0.02);
    towards(voice.filter->Q(), 3 + 8 * e, t, 0.02);
    towards(voice.gain->gain(), 0.35 * v, t, 0.03);
    towards(voice.osc2->detune(), 4, t, 0.05);
    towards(voice.oscGains[Fifth]->gain(), 0.04 * v, t, 0.05);
    towards(voice.oscGains[SubOctave]->gain(), 0.1 * v, t, 0.05);
}

void applyHarmonics(HarmoniumVoice& voice, double e, double t) {
    const double v = voice.velocity;
    voice.filter->setType(wa::BiquadType::Lowpass);
    towards(voice.oscGains[Fundamental]->gain(), 0.25 * v, t, 0.03);
    // Square, sub-octave and fifth rise as e, e² and e³, so the extra partials come in one after
    // another. At e = 0.5 they are 0.15, 0.05 and 0.01875 times velocity.
    towards(voice.oscGains[Square]->gain(), 0.3 * e * v, t, 0.03);
    towards(voice.oscGains[SubOctave]->gain(), 0.2 * e * e * v, t, 0.03);
    towards(voice.oscGains[Fifth]->gain(), 0.15 * e * e * e * v, t, 0.03);
    towards(voice.filter->frequency(), 600 + 8000 * e, t, 0.03);
    towards(voice.filter->Q(), 2, t, 0.05);
    towards(voice.gain->gain(), 0.3 * v, t, 0.03);
    towards(voice.osc2->detune(), 1.5 + 6 * e, t, 0.05);
}

// s: wall-clock seconds.
void applyVibrato(HarmoniumVoice& voice, double e, double t, double s) {
    const double v = voice.velocity;
    // The wobble reaches ±60 cents at e = 1 and swings at 4 + 12e radians per wall-clock second.
    // It is 0 at e = 0.
    const double wobble = std::sin(s * (4 + 12 * e)) * e * 60;
    voice.filter->setType(wa::BiquadType::Lowpass);
    allDetunes(voice, wobble, t, 0.01);
    towards(voice.osc2->detune(), wobble + 4, t, 0.01);
    towards(voice.gain->gain(), 0.3 * v, t, 0.03);
    towards(voice.filter->frequency(), 3000 + 3000 * e, t, 0.05);
    towards(voice.filter->Q(), 2, t, 0.05);
    towards(voice.oscGains[Fifth]->gain(), 0.04 * v, t, 0.05);
    towards(voice.oscGains[SubOctave]->gain(), 0.08 * v, t, 0.05);
}

// s: wall-clock seconds.
void applyChaos(HarmoniumVoice& voice, double e, double t, double s) {
    const double v = voice.velocity;
    // The centre offset runs from −100 to +100 cents with e, plus a wobble of up to 50 × e cents.
    const double drift = (e - 0.5) * 200 + std::sin(s * (3 + 15 * e)) * e * 50;
    allDetunes(voice, drift, t, 0.01);
    towards(voice.osc2->detune(), drift + 20 * e, t, 0.01);
    // Cutoff is floored at 200 Hz, Q at 0.5 and gain at 0.02, so the sine terms cannot drive them
    // to zero or below.
    towards(voice.filter->frequency(), std::max(200.0, 400 + std::sin(2.3 * s) * e * 3000 + 4000 * e), t, 0.01);
    towards(voice.filter->Q(), std::max(0.5, 1 + std::sin(1.7 * s) * e * 8), t, 0.01);
    towards(voice.gain->gain(), std::max(0.02, (0.1 + 0.4 * e + std::sin(5.1 * s) * e * 0.1) * v), t, 0.02);
    // May go below 0, which only inverts the sub-octave's phase.
    towards(voice.oscGains[SubOctave]->gain(), (0.05 + std::sin(3.7 * s) * e * 0.15) * v, t, 0.02);
    towards(voice.oscGains[Fifth]->gain(), (0.5 * std::sin(4.3 * s) + 0.5) * e * 0.1 * v, t, 0.02);
}

}  // namespace

Harmonium::Harmonium(AudioEngine& engine, Scheduler& scheduler) : engine_(engine), scheduler_(scheduler) {}

void Harmonium::noteOn(std::string_view note, double velocity) {
    if (voices.contains(note)) noteOff(note);
    if (!engine_.ctx || !engine_.masterGain) return;
    wa::BaseAudioContext& ctx = *engine_.ctx;
    const double t = ctx.currentTime();
    const double f = noteToFrequency(note);
    const double v = velocity;
    wa::BaseAudioContext::Batch batch(ctx);

    HarmoniumVoice voice;
    voice.velocity = v;

    voice.filter = ctx.createBiquadFilter();
    voice.filter->setType(wa::BiquadType::Lowpass);
    voice.filter->frequency().setValue(800);
    voice.filter->Q().setValue(2);
    voice.gain = ctx.createGain();
    // The gain starts silent and glides toward 0.1 whatever the velocity. Velocity scales the
    // oscillator gains instead.
    voice.gain->gain().setValue(0);
    voice.filter->connect(*voice.gain);
    voice.gain->connect(*engine_.masterGain);

    struct OscSetting {
        wa::OscillatorType type;
        double frequency;
        double detune;
        double gain;
    };
    // Fundamental at 0.25 × v. Square 1.5 cents sharp at 0.15 × v. Sub-octave at f / 2 and 0.08 ×
    // v. The fifth at 1.5 × f stays silent until a mode raises it. For f = 220 Hz the four play at
    // 220, 220, 110 and 330 Hz.
    const OscSetting settings[4] = {
        {wa::OscillatorType::Sawtooth, f, 0, 0.25 * v},
        {wa::OscillatorType::Square, f, 1.5, 0.15 * v},
        {wa::OscillatorType::Sawtooth, f / 2, 0, 0.08 * v},
        {wa::OscillatorType::Sine, f * 1.5, 0, 0},
    };
    for (size_t i = 0; i < 4; ++i) {
        auto osc = ctx.createOscillator();
        osc->setType(settings[i].type);
        osc->frequency().setValue(static_cast<float>(settings[i].frequency));
        osc->detune().setValue(static_cast<float>(settings[i].detune));
        auto oscGain = ctx.createGain();
        oscGain->gain().setValue(static_cast<float>(settings[i].gain));
        osc->connect(*oscGain);
        oscGain->connect(*voice.filter);
        voice.oscs[i] = std::move(osc);
        voice.oscGains[i] = std::move(oscGain);
    }
    // The same node as oscs[Square], kept as a separate handle.
    voice.osc2 = voice.oscs[Square];

    for (auto& osc : voice.oscs) osc->start(t);
    towards(voice.gain->gain(), kAttackTarget, t, kAttackTimeConstant);

    voices.set(note, std::move(voice));
}

void Harmonium::noteOff(std::string_view note) {
    std::optional<HarmoniumVoice> voice = voices.take(note);
    if (!voice) return;
    const double t = engine_.ctx->currentTime();
    wa::AudioParam& out = voice->gain->gain();
    // The voice is already out of `voices`, so update no longer touches it while it fades.
    out.cancelScheduledValues(t);
    towards(out, 0, t, kReleaseTimeConstant);
    // The timer owns the released nodes; the context frees them once they
    // have stopped and nothing else holds them.
    scheduler_.setTimeout(kCleanupMs, [released = std::move(*voice)] {
        for (const auto& osc : released.oscs) osc->stop();  // already stopped: no matter
        released.gain->disconnect();
    });
}

void Harmonium::update() {
    if (voices.empty() || !engine_.ctx) return;
    const double e = engine_.getExpression();
    const double t = engine_.ctx->currentTime();
    // s is wall-clock seconds for the sine terms. t is the audio clock the glides are scheduled
    // on.
    const double s = scheduler_.nowMs() / 1000;
    for (auto& [note, voice] : voices) {
        switch (engine_.expressionMode) {
        case ExpressionMode::Volume: applyVolume(voice, e, t); break;
        case ExpressionMode::Pitch: applyPitch(voice, e, t); break;
        case ExpressionMode::Filter: applyFilter(voice, e, t); break;
        case ExpressionMode::Harmonics: applyHarmonics(voice, e, t); break;
        case ExpressionMode::Vibrato: applyVibrato(voice, e, t, s); break;
        case ExpressionMode::Chaos: applyChaos(voice, e, t, s); break;
        }
    }
}

void Harmonium::dispose() {
    // Releases each voice as noteOff does. Their cleanup timers still fire 250 ms later.
    for (const std::string& note : voices.notes()) noteOff(note);
}

}  // namespace lido
