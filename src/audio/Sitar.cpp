/*
 * Builds and plays sitar voices. noteOn wires a sawtooth through a buzz waveshaper and a bandpass
 * body filter, plus four sine sympathetic strings, into an envelope gain on the master bus. update
 * reshapes every held voice through the file-local apply functions chosen by the engine's
 * expression mode, then sets each voice's buzz curve. The Sitar keeps one buzz curve and the
 * amount it was filled for, shared by all voices and refilled only when the amount changes.
 * noteOff takes a voice out, fades it and leaves a timer to stop and disconnect its nodes.
 */
#include "audio/Sitar.h"

#include <algorithm>
#include <cmath>

#include "audio/BuzzCurve.h"
#include "audio/NoteFrequency.h"
#include "audio/ParamMoves.h"

namespace lido {

namespace {

// Sympathetic string k sounds at this multiple of the note frequency.
constexpr double kSympatheticRatio[SitarVoice::kSympathetic] = {2, 3, 1.5, 4};

// The release falls to about 0.5 % of its level in the 800 ms before cleanup, since e^(−0.8/0.15)
// ≈ 0.005.
constexpr double kReleaseTimeConstant = 0.15;
constexpr double kCleanupMs = 800;

// The strings further down the table ring softer: string k at 1 − 0.2 k of
// the first one's level.
double stringShare(size_t k) { return 1 - 0.2 * double(k); }

// String k towards level × stringShare(k).
void sympatheticGains(SitarVoice& voice, double level, double t, double timeConstant) {
    // With level 0.03 the four strings get 0.03, 0.024, 0.018 and 0.012.
    for (size_t k = 0; k < SitarVoice::kSympathetic; ++k)
        towards(voice.sympatheticOscs[k].gain->gain(), level * stringShare(k), t, timeConstant);
}

// Main and sympathetic detunes are separate so vibrato can move the sympathetic strings half as
// far.
void allDetunes(SitarVoice& voice, double mainCents, double sympatheticCents, double t, double timeConstant) {
    towards(voice.mainOsc->detune(), mainCents, t, timeConstant);
    for (SympatheticString& s : voice.sympatheticOscs) towards(s.osc->detune(), sympatheticCents, t, timeConstant);
}

// What each mode does to a voice besides its buzz curve.
void applyVolume(SitarVoice& voice, double e, double t) { sympatheticGains(voice, 0.03 * e, t, 0.1); }

// Bends every string from −200 cents at e = 0 to +200 at e = 1.
void applyPitch(SitarVoice& voice, double e, double t) {
    const double bend = (e - 0.5) * 400;
    allDetunes(voice, bend, bend, t, 0.02);
    sympatheticGains(voice, 0.025 * voice.velocity, t, 0.1);
}

void applyFilter(SitarVoice& voice, double e, double t) {
    towards(voice.bodyFilter->frequency(), 200 + 7800 * e, t, 0.02);
    towards(voice.bodyFilter->Q(), 3 + 7 * e, t, 0.02);
    sympatheticGains(voice, 0.025 * voice.velocity, t, 0.1);
}

// Higher sympathetic strings open later: at e = 0.5 string 0 gets 0.5 of its level and string 3
// gets 0.5^2.5 ≈ 0.18. The body filter goes from the note frequency at e = 0 to four times it at e
// = 1.
void applyHarmonics(SitarVoice& voice, double e, double t) {
    const double v = voice.velocity;
    towards(voice.mainGain->gain(), 0.2 * v, t, 0.03);
    for (size_t k = 0; k < SitarVoice::kSympathetic; ++k) {
        const double opening = std::pow(e, 1 + 0.5 * double(k));
        towards(voice.sympatheticOscs[k].gain->gain(), opening * 0.08 * (1 - 0.15 * double(k)) * v, t, 0.03);
    }
    towards(voice.bodyFilter->frequency(), voice.freq * (1 + 3 * e), t, 0.05);
}

// s: wall-clock seconds.
void applyVibrato(SitarVoice& voice, double e, double t, double s) {
    const double wobble = std::sin(s * (4 + 12 * e)) * 30 * e;
    allDetunes(voice, wobble, 0.5 * wobble, t, 0.01);
    sympatheticGains(voice, 0.03 * e, t, 0.1);
}

// s: wall-clock seconds.
void applyChaos(SitarVoice& voice, double e, double t, double s) {
    const double v = voice.velocity;
    const double f = voice.freq;
    const double drift = (e - 0.5) * 200 + std::sin(s * (4 + 14 * e)) * 60 * e;
    towards(voice.mainOsc->detune(), drift, t, 0.01);
    for (size_t k = 0; k < SitarVoice::kSympathetic; ++k) {
        const double dk = double(k);
        SympatheticString& string = voice.sympatheticOscs[k];
        towards(string.osc->detune(), drift + std::sin(s * (2 + dk)) * 40 * e, t, 0.01);
        // Each string's gain swings between 0 and 0.06ev at its own rate.
        towards(string.gain->gain(), (0.5 * std::sin(s * (3 + 1.3 * dk)) + 0.5) * 0.06 * e * v, t, 0.02);
    }
    // Sweeps within f ± 2ef but is kept at 100 Hz or above.
    towards(voice.bodyFilter->frequency(), std::max(100.0, f + std::sin(3.3 * s) * 2 * e * f), t, 0.01);
    towards(voice.bodyFilter->Q(), 2 + std::abs(std::sin(1.9 * s)) * 10 * e, t, 0.01);
}

// The buzz amount of each mode depends only on the expression and the clock.
double buzzAmount(ExpressionMode mode, double e, double s) {
    switch (mode) {
    case ExpressionMode::Volume: return 0.3 + 0.5 * e;
    case ExpressionMode::Pitch: return 0.4;
    case ExpressionMode::Filter: return 0.3 + 0.3 * e;
    case ExpressionMode::Harmonics: return 0.2 + 0.5 * e;
    case ExpressionMode::Vibrato: return 0.3 + 0.4 * e;
    case ExpressionMode::Chaos: return 0.2 + 0.6 * e + std::sin(5 * s) * 0.2 * e;
    }
    // Reached only for a mode value outside the listed enumerators.
    return 0.4;
}

}  // namespace

Sitar::Sitar(AudioEngine& engine, Scheduler& scheduler) : engine_(engine), scheduler_(scheduler) {}

// Skips a voice already holding a full-size curve for this amount, and refills the shared curve_
// only when the amount differs from the last fill, so voices given the same amount share one
// computation.
void Sitar::giveBuzz(SitarVoice& voice, double amount) {
    // A curve equal to the one the voice holds would change nothing.
    if (voice.waveshaper->curve().size() == kBuzzCurveSize && voice.buzzAmount == amount) return;
    if (amount != curveAmount_) {
        fillBuzzCurve(amount, curve_);
        curveAmount_ = amount;
    }
    voice.waveshaper->setCurve(curve_);
    voice.buzzAmount = amount;
}

void Sitar::noteOn(std::string_view note, double velocity) {
    // A repeated note first releases the sounding voice, so each name keeps one voice.
    if (voices.contains(note)) noteOff(note);
    if (!engine_.ctx || !engine_.masterGain) return;
    wa::BaseAudioContext& ctx = *engine_.ctx;
    const double now = ctx.currentTime();
    const double e = engine_.getExpression();
    const double v = velocity;
    wa::BaseAudioContext::Batch batch(ctx);

    SitarVoice voice;
    const double f = noteToFrequency(note);
    voice.freq = f;
    voice.velocity = v;
    voice.startTime = now;

    voice.gain = ctx.createGain();
    voice.gain->gain().setValue(0);
    voice.gain->connect(*engine_.masterGain);

    // The string starts 3 % flat and slides up to pitch in 80 ms.
    voice.mainOsc = ctx.createOscillator();
    voice.mainOsc->setType(wa::OscillatorType::Sawtooth);
    voice.mainOsc->frequency().setValue(static_cast<float>(f));
    voice.mainOsc->frequency().setValueAtTime(static_cast<float>(0.97 * f), now);
    voice.mainOsc->frequency().exponentialRampToValueAtTime(static_cast<float>(f), now + 0.08);

    voice.waveshaper = ctx.createWaveShaper();
    // Starts with the volume mode's buzz whatever the mode; the next update sets the mode's own
    // amount.
    giveBuzz(voice, 0.3 + 0.5 * e);
    voice.waveshaper->setOversample(wa::OverSampleType::X2);

    for (size_t k = 0; k < SitarVoice::kSympathetic; ++k) {
        SympatheticString& string = voice.sympatheticOscs[k];
        string.baseFreq = kSympatheticRatio[k] * f;
        string.osc = ctx.createOscillator();
        string.osc->setType(wa::OscillatorType::Sine);
        string.osc->frequency().setValue(static_cast<float>(string.baseFreq));
        string.gain = ctx.createGain();
        string.gain->gain().setValue(static_cast<float>(0.03 * stringShare(k) * v));
        // Each sympathetic string starts faint and fades towards silence, with a time constant
        // from 2 s for the first string to 5 s for the fourth.
        towards(string.gain->gain(), 0, now, 2 + double(k));
        string.osc->connect(*string.gain);
        string.gain->connect(*voice.gain);
        string.osc->start(now);
    }

    voice.mainGain = ctx.createGain();
    voice.mainGain->gain().setValue(static_cast<float>(0.2 * v));

    voice.bodyFilter = ctx.createBiquadFilter();
    voice.bodyFilter->setType(wa::BiquadType::Bandpass);
    voice.bodyFilter->frequency().setValue(static_cast<float>(2 * f));
    voice.bodyFilter->Q().setValue(3);

    // Only the main string goes through the waveshaper and body filter; the sympathetic strings
    // feed the envelope gain directly.
    voice.mainOsc->connect(*voice.waveshaper);
    voice.waveshaper->connect(*voice.bodyFilter);
    voice.bodyFilter->connect(*voice.mainGain);
    voice.mainGain->connect(*voice.gain);
    voice.mainOsc->start(now);

    wa::AudioParam& envelope = voice.gain->gain();
    // Attack to 0.35v in 10 ms, then from 50 ms a decay towards 0.1v with a 0.8 s time constant,
    // so the held level scales with velocity.
    envelope.setValueAtTime(0, now);
    envelope.linearRampToValueAtTime(static_cast<float>(0.35 * v), now + 0.01);
    towards(envelope, 0.1 * v, now + 0.05, 0.8);

    voices.set(note, std::move(voice));
}

void Sitar::noteOff(std::string_view note) {
    std::optional<SitarVoice> voice = voices.take(note);
    if (!voice) return;
    const double t = engine_.ctx->currentTime();
    wa::AudioParam& envelope = voice->gain->gain();
    // Cancels pending envelope events that would otherwise override the release.
    envelope.cancelScheduledValues(t);
    towards(envelope, 0, t, kReleaseTimeConstant);
    // The timer owns the released nodes; the context frees them once they
    // have stopped and nothing else holds them.
    scheduler_.setTimeout(kCleanupMs, [released = std::move(*voice)] {
        released.mainOsc->stop();  // already stopped: no matter
        for (const SympatheticString& s : released.sympatheticOscs) s.osc->stop();
        released.gain->disconnect();
    });
}

void Sitar::update() {
    if (voices.empty() || !engine_.ctx) return;
    const double e = engine_.getExpression();
    const ExpressionMode mode = engine_.expressionMode;
    const double t = engine_.ctx->currentTime();
    const double s = scheduler_.nowMs() / 1000;
    // One amount for all voices in this call, so giveBuzz fills the shared curve at most once per
    // update.
    const double buzz = buzzAmount(mode, e, s);
    for (auto& [note, voice] : voices) {
        switch (mode) {
        case ExpressionMode::Volume: applyVolume(voice, e, t); break;
        case ExpressionMode::Pitch: applyPitch(voice, e, t); break;
        case ExpressionMode::Filter: applyFilter(voice, e, t); break;
        case ExpressionMode::Harmonics: applyHarmonics(voice, e, t); break;
        case ExpressionMode::Vibrato: applyVibrato(voice, e, t, s); break;
        case ExpressionMode::Chaos: applyChaos(voice, e, t, s); break;
        }
        // Applied after the mode function, which never touches the waveshaper.
        giveBuzz(voice, buzz);
    }
}

void Sitar::dispose() {
    // Iterates over a copy of the names because noteOff removes each voice from the map.
    for (const std::string& note : voices.notes()) noteOff(note);
}

}  // namespace lido
