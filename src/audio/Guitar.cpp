/*
 * Plays plucked notes. Each note-on renders a fresh string buffer and plays it once through two
 * peaking body filters and a per-voice gain. That gain feeds the GuitarEffects chain, or the
 * engine's master gain directly when no chain was built. A note-off takes the voice out of
 * `voices` at once, ramps its gain to silence, stops the source and later disconnects the gain on
 * a Scheduler timer. `update` runs once per frame and steers the voices' gains and playback rates,
 * the upper body peak or the shared tone filter from the engine's expression and mode.
 */
#include "audio/Guitar.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/NoteFrequency.h"
#include "audio/ParamMoves.h"
#include "audio/PluckedString.h"

namespace lido {

namespace {

constexpr double kAttackSeconds = 0.003;
constexpr double kAttackLevel = 0.55;
constexpr double kDampSeconds = 0.03;
constexpr double kStopAfterSeconds = 0.05;
constexpr double kDisconnectMs = 80;
constexpr double kUnknownVelocity = 0.8;

std::shared_ptr<wa::BiquadFilterNode> bodyResonance(wa::BaseAudioContext& ctx, double frequency, double q,
                                                    double gainDb) {
    auto filter = ctx.createBiquadFilter();
    filter->setType(wa::BiquadType::Peaking);
    filter->frequency().setValue(static_cast<float>(frequency));
    filter->Q().setValue(static_cast<float>(q));
    filter->gain().setValue(static_cast<float>(gainDb));
    return filter;
}

}  // namespace

Guitar::Guitar(AudioEngine& engine, Scheduler& scheduler) : engine_(engine), scheduler_(scheduler) {
    // Without a context or master gain, `effects` stays null. noteOn then returns before building
    // anything.
    if (!engine_.ctx || !engine_.masterGain) return;
    effects = std::make_unique<GuitarEffects>(*engine_.ctx);
    effects->output->connect(*engine_.masterGain);
    effects->setAmp("clean");
}

Guitar::~Guitar() = default;

void Guitar::noteOn(std::string_view note, double velocity) {
    // A retrigger first damps the old voice, so each note name holds at most one voice.
    if (voices.contains(note)) noteOff(note);
    if (!engine_.ctx || !engine_.masterGain) return;
    wa::BaseAudioContext& ctx = *engine_.ctx;
    const double now = ctx.currentTime();
    const float sr = ctx.sampleRate();
    const double f = noteToFrequency(note);

    const size_t length = PluckedString::length(sr);
    std::shared_ptr<wa::AudioBuffer> string = ctx.createBuffer(1, length, sr);
    if (!string) return;
    PluckedString::render(string->getChannelData(0), length, sr, f, velocity, engine_.brightness, noise);

    wa::BaseAudioContext::Batch batch(ctx);
    GuitarVoice voice;
    voice.freq = f;
    voice.velocity = velocity;
    voice.startTime = now;

    voice.source = ctx.createBufferSource();
    voice.source->setBuffer(std::move(string));
    voice.body1 = bodyResonance(ctx, 100, 1, 3);
    voice.body2 = bodyResonance(ctx, 250, 1.2, 5);
    voice.gain = ctx.createGain();
    voice.gain->gain().setValueAtTime(0, now);
    // A 3 ms linear attack from 0 to 0.55 × velocity; velocity 0.8 gives 0.44.
    voice.gain->gain().linearRampToValueAtTime(static_cast<float>(kAttackLevel * velocity), now + kAttackSeconds);

    voice.source->connect(*voice.body1);
    voice.body1->connect(*voice.body2);
    voice.body2->connect(*voice.gain);
    if (effects) voice.gain->connect(*effects->input);
    else voice.gain->connect(*engine_.masterGain);
    voice.source->start();

    // Played out or stopped: the voice leaves, unless a retrigger has
    // already put a newer voice under its note.
    voice.source->onended = [this, alive = std::weak_ptr<char>(lifetime_), gain = voice.gain,
                             source = voice.source.get(), name = std::string(note)] {
        // The gain is captured by value, so it is disconnected even after the guitar is gone. Only
        // after that is `alive` checked, before `voices` is touched.
        gain->disconnect();
        if (alive.expired()) return;
        const GuitarVoice* current = voices.find(name);
        // Comparing source pointers keeps a retriggered note's newer voice in place when the older
        // one ends.
        if (current && current->source.get() == source) voices.erase(name);
    };

    voices.set(note, std::move(voice));
}

void Guitar::noteOff(std::string_view note) {
    // take removes the voice now, so its end-of-play handler, which may run later, no longer finds
    // it.
    std::optional<GuitarVoice> voice = voices.take(note);
    if (!voice) return;
    const double now = engine_.ctx->currentTime();
    wa::AudioParam& level = voice->gain->gain();
    // Cancelling and then pinning the current value makes the 30 ms ramp start from what sounds
    // now, not from where the attack was scheduled to end.
    level.cancelScheduledValues(now);
    level.setValueAtTime(level.value(), now);
    level.linearRampToValueAtTime(0, now + kDampSeconds);
    // The source stops 20 ms after the ramp reaches 0. The gain is disconnected after 80 ms of
    // Scheduler time.
    voice->source->stop(now + kStopAfterSeconds);
    scheduler_.setTimeout(kDisconnectMs, [gain = std::move(voice->gain)] { gain->disconnect(); });
}

void Guitar::update() {
    if (voices.empty() || !engine_.ctx) return;
    const double e = engine_.getExpression();
    const double t = engine_.ctx->currentTime();
    const double T = scheduler_.nowMs() / 1000;
    // A voice whose velocity is 0 or below is treated as velocity 0.8.
    auto velocityOf = [](const GuitarVoice& voice) { return voice.velocity > 0 ? voice.velocity : kUnknownVelocity; };

    switch (engine_.expressionMode) {
    case ExpressionMode::Volume:
        // With e = 0.5 and velocity 0.8, the target is (0.15 + 0.275) × 0.8 = 0.34.
        for (auto& [note, voice] : voices) towards(voice.gain->gain(), (0.15 + 0.55 * e) * velocityOf(voice), t, 0.03);
        break;
    case ExpressionMode::Pitch: {
        // Two semitones down at 0, unbent at 0.5, two up at 1.
        const double rate = std::exp2((e - 0.5) * 4 / 12);
        for (auto& [note, voice] : voices) {
            // Every voice gets the same rate: about 0.891 at e = 0 and about 1.122 at e = 1.
            towards(voice.source->playbackRate(), rate, t, 0.02);
            towards(voice.gain->gain(), 0.45 * velocityOf(voice), t, 0.03);
        }
        break;
    }
    case ExpressionMode::Filter:
        // The tone filter is shared: every voice would write it with the same
        // values, so it is written once.
        if (effects) {
            // e = 0.5 gives 4100 Hz and Q 4.5.
            towards(effects->toneFilter->frequency(), 200 + 7800 * e, t, 0.02);
            towards(effects->toneFilter->Q(), 2 + 5 * e, t, 0.02);
        }
        for (auto& [note, voice] : voices) towards(voice.gain->gain(), 0.5 * velocityOf(voice), t, 0.03);
        break;
    case ExpressionMode::Harmonics:
        for (auto& [note, voice] : voices) {
            towards(voice.body2->gain(), -2 + 10 * e, t, 0.03);
            towards(voice.gain->gain(), 0.45 * velocityOf(voice), t, 0.03);
        }
        break;
    case ExpressionMode::Vibrato: {
        // Up to ±30 cents, following the wall clock.
        const double rate = std::exp2(std::sin(T * (4 + 12 * e)) * 30 * e / 1200);
        // At e = 0 the rate is exactly 1. At e = 1 the sine runs at 16 radians per wall-clock
        // second.
        for (auto& [note, voice] : voices) {
            towards(voice.source->playbackRate(), rate, t, 0.01);
            towards(voice.gain->gain(), 0.45 * velocityOf(voice), t, 0.03);
        }
        break;
    }
    case ExpressionMode::Chaos: {
        // The bend moves up to one semitone each way with e, plus a wobble of up to 1.5 × e
        // semitones. The rate is floored at 0.25 and the level × velocity at 0.02.
        const double semitones = (e - 0.5) * 2 + std::sin(T * (5 + 10 * e)) * 1.5 * e;
        const double rate = std::max(0.25, std::exp2(semitones / 12));
        const double level = 0.2 + 0.4 * e + std::sin(7.3 * T) * 0.1 * e;
        for (auto& [note, voice] : voices) {
            towards(voice.source->playbackRate(), rate, t, 0.01);
            towards(voice.gain->gain(), std::max(0.02, level * velocityOf(voice)), t, 0.02);
        }
        break;
    }
    }
}

void Guitar::dispose() {
    // Each sounding note is damped as a note-off would do it, before the chain that carries it is
    // disposed.
    for (const std::string& note : voices.notes()) noteOff(note);
    if (!effects) return;
    effects->dispose();
    effects.reset();
}

}  // namespace lido
