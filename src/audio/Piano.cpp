/*
 * Builds and plays additive piano voices. noteOn wires six sine partials through one filter into
 * an envelope gain on the master bus and stores the voice in `voices`; noteOff takes it out, fades
 * it and leaves a timer to stop and disconnect its nodes. update reshapes every held voice on each
 * call through the file-local apply functions, chosen by the engine's expression mode. Those
 * functions only schedule parameter moves from the audio time they are given.
 */
#include "audio/Piano.h"

#include <algorithm>
#include <cmath>

#include "audio/NoteFrequency.h"
#include "audio/ParamMoves.h"

namespace lido {

namespace {

struct PartialSetting {
    double ratio;
    double baseAmp;
};
// Indexed in step with PianoVoice::oscs, so entry i sets partial i.
constexpr PartialSetting kPartials[PianoVoice::kPartials] = {
    {1, 1}, {2, 0.5}, {3, 0.25}, {4, 0.1}, {5, 0.05}, {6, 0.03},
};

// Partials strike at 0.4 × their amplitude and fall to half of that.
constexpr double kStrikeLevel = 0.4;
constexpr double kSettledLevel = 0.2;
constexpr double kPartialDecay = 0.15;  // seconds, divided by the ratio
constexpr double kFloor = 0.03;         // the envelope's sustain, whatever the velocity

void allDetunes(PianoVoice& voice, double cents, double t, double timeConstant) {
    for (PianoPartial& p : voice.oscs) towards(p.osc->detune(), cents, t, timeConstant);
}

// Sets the type each time because the filter and chaos modes switch the filter to bandpass;
// without it a voice would stay bandpass after the mode changes.
void lowpass(PianoVoice& voice, double hz, double t) {
    voice.filter->setType(wa::BiquadType::Lowpass);
    towards(voice.filter->frequency(), hz, t, 0.05);
    towards(voice.filter->Q(), 0.5, t, 0.05);
}

void applyVolume(PianoVoice& voice, double e, double t) {
    towards(voice.filter->frequency(), 4000 + 8000 * e, t, 0.05);
}

// The detune runs from −200 cents at e = 0 to +200 cents at e = 1, with 0.5 as the centre.
void applyPitch(PianoVoice& voice, double e, double t) {
    allDetunes(voice, (e - 0.5) * 400, t, 0.02);
    lowpass(voice, 6000, t);
}

void applyFilter(PianoVoice& voice, double e, double t) {
    voice.filter->setType(wa::BiquadType::Bandpass);
    towards(voice.filter->frequency(), 200 + 7800 * e, t, 0.02);
    towards(voice.filter->Q(), 5, t, 0.02);
}

void applyHarmonics(PianoVoice& voice, double e, double t) {
    const double v = voice.velocity;
    for (PianoPartial& p : voice.oscs) {
        // The fundamental stays fully open and higher partials close faster as e drops, e.g. at e
        // = 0.5 the second partial gets 0.5^0.8 ≈ 0.57 and the sixth 0.5^2.4 ≈ 0.19.
        const double opening = p.ratio == 1 ? 1 : std::pow(e, 0.4 * p.ratio);
        towards(p.gain->gain(), p.baseAmp * v * kStrikeLevel * opening, t, 0.03);
    }
    lowpass(voice, 2000 + 10000 * e, t);
}

// s: wall-clock seconds.
void applyVibrato(PianoVoice& voice, double e, double t, double s) {
    // Depth grows with e up to 30 cents and the rate from 4 to 16 radians per wall-clock second,
    // so at e = 0 there is no wobble.
    allDetunes(voice, std::sin(s * (4 + 12 * e)) * 30 * e, t, 0.01);
    lowpass(voice, 5000 + 5000 * e, t);
}

// s: wall-clock seconds.
void applyChaos(PianoVoice& voice, double e, double t, double s) {
    const double v = voice.velocity;
    allDetunes(voice, (e - 0.5) * 150 + std::sin(s * (6 + 10 * e)) * 40 * e, t, 0.01);
    voice.filter->setType(wa::BiquadType::Bandpass);
    towards(voice.filter->frequency(), std::max(200.0, 500 + std::sin(2.9 * s) * 3500 * e + 3500 * e), t, 0.01);
    towards(voice.filter->Q(), 1 + std::abs(std::sin(1.3 * s)) * 5 * e, t, 0.01);
    for (PianoPartial& p : voice.oscs) {
        const double swing = 0.5 + std::sin(s * (1.7 + p.ratio)) * 0.5 * e;
        towards(p.gain->gain(), std::max(0.0, p.baseAmp * v * kStrikeLevel * swing), t, 0.02);
    }
}

}  // namespace

Piano::Piano(AudioEngine& engine, Scheduler& scheduler) : engine_(engine), scheduler_(scheduler) {}

void Piano::noteOn(std::string_view note, double velocity) {
    // A repeated note first releases the sounding one, so the map holds one voice per name and the
    // new voice goes to the end of the order.
    if (voices.contains(note)) noteOff(note);
    if (!engine_.ctx || !engine_.masterGain) return;
    wa::BaseAudioContext& ctx = *engine_.ctx;
    const double now = ctx.currentTime();
    const double e = engine_.getExpression();
    const double v = velocity;
    wa::BaseAudioContext::Batch batch(ctx);

    PianoVoice voice;
    voice.freq = noteToFrequency(note);
    voice.velocity = v;
    voice.startTime = now;

    voice.gain = ctx.createGain();
    voice.gain->gain().setValue(0);
    voice.gain->connect(*engine_.masterGain);

    voice.filter = ctx.createBiquadFilter();
    voice.filter->setType(wa::BiquadType::Lowpass);
    voice.filter->frequency().setValue(static_cast<float>(4000 + 8000 * e));
    voice.filter->Q().setValue(0.5f);
    voice.filter->connect(*voice.gain);

    for (size_t i = 0; i < PianoVoice::kPartials; ++i) {
        const PartialSetting& setting = kPartials[i];
        PianoPartial& p = voice.oscs[i];
        p.ratio = setting.ratio;
        p.baseAmp = setting.baseAmp;
        p.osc = ctx.createOscillator();
        p.osc->setType(wa::OscillatorType::Sine);
        p.osc->frequency().setValue(static_cast<float>(voice.freq * p.ratio));
        p.gain = ctx.createGain();
        // Each partial starts at its strike level and from 10 ms on falls towards half of it; the
        // time constant is 0.15 s over the ratio, so 0.15 s for the fundamental and 0.025 s for
        // the sixth.
        p.gain->gain().setValue(static_cast<float>(p.baseAmp * v * kStrikeLevel));
        towards(p.gain->gain(), p.baseAmp * v * kSettledLevel, now + 0.01, kPartialDecay / p.ratio);
        p.osc->connect(*p.gain);
        p.gain->connect(*voice.filter);
        p.osc->start(now);
    }

    wa::AudioParam& envelope = voice.gain->gain();
    // Attack to 0.7v in 5 ms, decay towards 0.35v from 10 ms, then from 0.5 s a slow fall towards
    // kFloor with a time constant from 2 s at e = 0 to 5 s at e = 1.
    envelope.setValueAtTime(0, now);
    envelope.linearRampToValueAtTime(static_cast<float>(0.7 * v), now + 0.005);
    towards(envelope, 0.35 * v, now + 0.01, 0.4);
    towards(envelope, kFloor, now + 0.5, 2 + 3 * e);

    voices.set(note, std::move(voice));
}

void Piano::noteOff(std::string_view note) {
    std::optional<PianoVoice> voice = voices.take(note);
    if (!voice) return;
    const double t = engine_.ctx->currentTime();
    const double release = 0.1 + 0.4 * engine_.getExpression();
    wa::AudioParam& envelope = voice->gain->gain();
    // Drops the attack and decay events still pending, which would otherwise pull the gain away
    // from the release.
    envelope.cancelScheduledValues(t);
    towards(envelope, 0, t, release);
    // The timer owns the released nodes; the context frees them once they
    // have stopped and nothing else holds them.
    scheduler_.setTimeout((release + 0.5) * 1000, [released = std::move(*voice)] {
        for (const PianoPartial& p : released.oscs) p.osc->stop();  // already stopped: no matter
        released.gain->disconnect();
    });
}

void Piano::update() {
    if (voices.empty() || !engine_.ctx) return;
    const double e = engine_.getExpression();
    const double t = engine_.ctx->currentTime();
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

void Piano::dispose() {
    // Iterates over a copy of the names because noteOff removes each voice from the map.
    for (const std::string& note : voices.notes()) noteOff(note);
}

}  // namespace lido
