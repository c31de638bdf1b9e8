/*
 * Plays a note by mapping it to a drum, reading the expression once into a Hit, and building that
 * drum's graph: sources feed an optional filter, which feeds a gain envelope into the master gain.
 * pathInput picks the filter from the hit's mode, so filter and chaos modes replace each drum's
 * own filter. oscillator applies the vibrato detune. noiseSource draws fresh noise from the kit's
 * seeded generator, so all hits share its sequence.
 */
#include "audio/DrumKit.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace lido {

// Everything a hit's builders share; `now` is the audio clock, while the expression's wall time
// comes from the scheduler.
struct DrumKit::Hit {
    wa::BaseAudioContext& ctx;
    DrumExpression x;
    double now;       // audio clock at the hit
    double velocity;
};

// In chaos mode a path's band-pass wanders with the wall clock T:
// centre = base + sin(rate × T + phase) × swing × e + lift × e,
// Q = 1 + |sin(qRate × T)| × qDepth × e.
struct DrumKit::ChaosBand {
    double base, rate, swing, lift, qRate, qDepth;
};

struct DrumKit::Band {
    wa::BiquadType type;
    double frequency;
    std::optional<double> q;  // none: the filter's default
};

namespace {

struct MappedNote {
    std::string_view note;
    Drum drum;
};
// Sharps are stripped before lookup, so only naturals need entries; the kick sits at C3, C4 and
// C5.
constexpr MappedNote kDrumMap[] = {
    {"C3", Drum::Kick},    {"D3", Drum::Snare}, {"E3", Drum::Hihat}, {"F3", Drum::Openhat},
    {"G3", Drum::Tom1},    {"A3", Drum::Tom2},  {"B3", Drum::Tom3},  {"C4", Drum::Kick},
    {"D4", Drum::Snare},   {"E4", Drum::Hihat}, {"F4", Drum::Clap},  {"G4", Drum::Ride},
    {"A4", Drum::Crash},   {"B4", Drum::Cowbell}, {"C5", Drum::Kick},
};

// Linear search over the fifteen entries; the first match wins.
std::optional<Drum> mapped(std::string_view note) {
    for (const MappedNote& m : kDrumMap)
        if (m.note == note) return m.drum;
    return std::nullopt;
}

constexpr double kCap = 2;       // seconds; no hit lasts longer...
constexpr double kCrashCap = 4;  // ...but the crash
// The high-pass corners are capped so a raised pitch cannot push them higher; the snare has its
// own, lower cap.
constexpr double kHighpassCap = 18000;
constexpr double kSnareHighpassCap = 16000;

constexpr double kTom1Hz = 180, kTom2Hz = 130, kTom3Hz = 90;

struct CymbalSetting {
    double baseDecay, cap, level, highpassHz;
};

}  // namespace

DrumKit::DrumKit(AudioEngine& engine, Scheduler& scheduler, uint64_t noiseSeed)
    : engine_(engine), scheduler_(scheduler), noise_(noiseSeed) {}

// For example, "F#3" becomes "F3", the open hat, while "G5" matches nothing and falls back to the
// kick.
Drum DrumKit::drumFor(std::string_view note) {
    std::string natural(note);
    std::erase(natural, '#');
    if (auto drum = mapped(natural)) return *drum;
    if (auto drum = mapped(note)) return *drum;
    return Drum::Kick;
}

void DrumKit::noteOn(std::string_view note, double velocity) {
    // Without a context or master gain, the hit is dropped silently.
    if (!engine_.ctx || !engine_.masterGain) return;
    wa::BaseAudioContext& ctx = *engine_.ctx;
    // The scheduler's milliseconds, as seconds, feed the chaos and vibrato sines, while the audio
    // clock places the hit itself.
    const Hit hit{ctx, drumExpression(engine_.expressionMode, engine_.getExpression(), scheduler_.nowMs() / 1000),
                  ctx.currentTime(), velocity};
    const Drum drum = drumFor(note);
    wa::BaseAudioContext::Batch batch(ctx);
    switch (drum) {
    case Drum::Kick: kick(hit); break;
    case Drum::Snare: snare(hit); break;
    case Drum::Tom1: tom(hit, kTom1Hz); break;
    case Drum::Tom2: tom(hit, kTom2Hz); break;
    case Drum::Tom3: tom(hit, kTom3Hz); break;
    case Drum::Cowbell: cowbell(hit); break;
    case Drum::Clap: clap(hit); break;
    case Drum::Hihat:
    case Drum::Openhat:
    case Drum::Ride:
    case Drum::Crash: cymbal(hit, drum); break;
    }
}

void DrumKit::kick(const Hit& hit) {
    const DrumExpression& x = hit.x;
    // In volume mode the start rises with the expression, from 150 Hz at e = 0 to 200 Hz at e = 1,
    // before the pitch multiplier.
    const double startHz = (x.mode == ExpressionMode::Volume ? 150 + 50 * x.e : 150) * x.pitch;
    const double length = std::min(0.4 * x.decay, kCap);
    auto osc = oscillator(hit, wa::OscillatorType::Sine);
    osc->frequency().setValueAtTime(static_cast<float>(startHz), hit.now);
    // The sweep falls over 120 ms to 40 Hz times the pitch, held at 20 Hz or more.
    osc->frequency().exponentialRampToValueAtTime(static_cast<float>(std::max(20.0, 40 * x.pitch)), hit.now + 0.12);
    auto gain = envelope(hit, hit.now, 0.8, length);
    // In chaos mode at e = 1, the kick's band centre lies between 200 and 4200 Hz.
    osc->connect(pathInput(hit, *gain, std::nullopt, {200, 3.7, 2000, 2000, 2.1, 8}));
    osc->start(hit.now);
    osc->stop(hit.now + length);
}

void DrumKit::tom(const Hit& hit, double baseHz) {
    const DrumExpression& x = hit.x;
    const double length = std::min(0.3 * x.decay, kCap);
    auto osc = oscillator(hit, wa::OscillatorType::Sine);
    // Tom1 sweeps from 270 Hz down to 180 Hz in 50 ms, both times the pitch.
    osc->frequency().setValueAtTime(static_cast<float>(std::max(20.0, 1.5 * baseHz * x.pitch)), hit.now);
    osc->frequency().exponentialRampToValueAtTime(static_cast<float>(std::max(20.0, baseHz * x.pitch)),
                                                  hit.now + 0.05);
    auto gain = envelope(hit, hit.now, 0.5, length);
    osc->connect(pathInput(hit, *gain, std::nullopt, {100, 3.9, 2000, 2000, 2.5, 7}));
    osc->start(hit.now);
    osc->stop(hit.now + length);
}

void DrumKit::cowbell(const Hit& hit) {
    const DrumExpression& x = hit.x;
    const double length = std::min(0.4 * x.decay, kCap);
    auto gain = envelope(hit, hit.now, 0.2, length);
    // Both square oscillators share this one band-pass at 700 Hz times the pitch, with Q 3,
    // outside filter and chaos modes.
    wa::AudioNode& filter =
        pathInput(hit, *gain, Band{wa::BiquadType::Bandpass, 700 * x.pitch, 3}, {300, 4.1, 2000, 2000, 2.9, 7});
    for (double hz : {587.0, 845.0}) {
        auto osc = oscillator(hit, wa::OscillatorType::Square);
        osc->frequency().setValue(static_cast<float>(hz * x.pitch));
        osc->connect(filter);
        osc->start(hit.now);
        osc->stop(hit.now + length);
    }
}

void DrumKit::snare(const Hit& hit) {
    const DrumExpression& x = hit.x;
    const bool volume = x.mode == ExpressionMode::Volume;

    // The body is never filtered, in any mode.
    const double bodyLength = std::min(0.1 * x.decay, kCap);
    auto body = oscillator(hit, wa::OscillatorType::Triangle);
    // Volume mode raises the body from 200 toward 250 Hz.
    body->frequency().setValue(static_cast<float>((volume ? 200 + 50 * x.e : 200) * x.pitch));
    auto bodyGain = envelope(hit, hit.now, 0.3, bodyLength);
    body->connect(*bodyGain);
    body->start(hit.now);
    body->stop(hit.now + bodyLength);

    const double noiseLength = std::min(0.15 * x.decay, kCap);
    auto noise = noiseSource(noiseLength);
    auto noiseGain = envelope(hit, hit.now, 0.4, noiseLength);
    // In volume mode at e = 1 and pitch 1, the corner is 5000 Hz; the cap stops high pitches at
    // 16000 Hz.
    const double highpass = std::min((volume ? 2000 + 3000 * x.e : 2000) * x.pitch, kSnareHighpassCap);
    noise->connect(pathInput(hit, *noiseGain, Band{wa::BiquadType::Highpass, highpass, std::nullopt},
                             {300, 4.1, 3000, 3000, 2.7, 6}));
    noise->start(hit.now);
    noise->stop(hit.now + noiseLength);
}

void DrumKit::clap(const Hit& hit) {
    const DrumExpression& x = hit.x;
    const double length = std::min(0.04 * x.decay, kCap);
    // At decay 1, three 40 ms bursts start 10 ms apart, each with its burst index as the chaos
    // phase so their bands differ.
    for (int burst = 0; burst < 3; ++burst) {
        const double t0 = hit.now + 0.01 * burst;
        auto noise = noiseSource(length);
        auto gain = envelope(hit, t0, 0.3, length);
        noise->connect(pathInput(hit, *gain, Band{wa::BiquadType::Bandpass, 2500 * x.pitch, 2},
                                 {500, 4.3, 3000, 2500, 2.9, 6}, burst));
        noise->start(t0);
        noise->stop(t0 + length);
    }
}

void DrumKit::cymbal(const Hit& hit, Drum drum) {
    CymbalSetting setting{};
    ChaosBand chaos{};
    switch (drum) {
    case Drum::Hihat: setting = {0.08, kCap, 0.25, 8000}, chaos = {1000, 5.3, 5000, 4000, 3.1, 7}; break;
    case Drum::Openhat: setting = {0.3, kCap, 0.25, 7000}, chaos = {800, 4.7, 4000, 3000, 2.3, 8}; break;
    case Drum::Ride: setting = {0.5, kCap, 0.15, 6000}, chaos = {800, 3.5, 4000, 3000, 2.1, 7}; break;
    // Only the crash reaches this case, and it is the only cymbal allowed four seconds.
    default: setting = {1.5, kCrashCap, 0.3, 4000}, chaos = {500, 2.3, 3000, 3000, 1.7, 8}; break;
    }
    const DrumExpression& x = hit.x;
    // For example, a crash at decay 2 rings 3 s, and at decay 3 it stops at the 4 s cap.
    const double length = std::min(setting.baseDecay * x.decay, setting.cap);
    auto noise = noiseSource(length);
    auto gain = envelope(hit, hit.now, setting.level, length);
    const double highpass = std::min(setting.highpassHz * x.pitch, kHighpassCap);
    noise->connect(pathInput(hit, *gain, Band{wa::BiquadType::Highpass, highpass, std::nullopt}, chaos));
    noise->start(hit.now);
    noise->stop(hit.now + length);
}

std::shared_ptr<wa::GainNode> DrumKit::envelope(const Hit& hit, double t0, double level, double length) {
    auto gain = hit.ctx.createGain();
    // Level 0.8 at velocity 0.5 starts at 0.4.
    gain->gain().setValueAtTime(static_cast<float>(level * hit.velocity), t0);
    // The tail ends at 0.001 rather than zero, at the same time as the callers stop their sources.
    gain->gain().exponentialRampToValueAtTime(0.001f, t0 + length);
    gain->connect(*engine_.masterGain);
    return gain;
}

wa::AudioNode& DrumKit::pathInput(const Hit& hit, wa::GainNode& gain, const std::optional<Band>& outside,
                                  const ChaosBand& chaos, double phase) {
    const DrumExpression& x = hit.x;
    // Filter and chaos modes replace any filter the drum brings; the other modes keep it.
    std::optional<Band> band = outside;
    if (x.mode == ExpressionMode::Filter) {
        // Filter mode moves the centre from 200 Hz at e = 0 to 8000 Hz at e = 1.
        band = Band{wa::BiquadType::Bandpass, 200 + 7800 * x.e, 5};
    } else if (x.mode == ExpressionMode::Chaos) {
        const double T = x.wallS;
        // At e = 0, chaos leaves a band-pass at the base frequency with Q 1.
        band = Band{wa::BiquadType::Bandpass,
                    chaos.base + std::sin(chaos.rate * T + phase) * chaos.swing * x.e + chaos.lift * x.e,
                    1 + std::abs(std::sin(chaos.qRate * T)) * chaos.qDepth * x.e};
    }
    // With no filter, the sources go straight into the envelope.
    if (!band) return gain;
    // The graph keeps the filter alive once it is connected.
    auto filter = hit.ctx.createBiquadFilter();
    filter->setType(band->type);
    filter->frequency().setValue(static_cast<float>(band->frequency));
    if (band->q) filter->Q().setValue(static_cast<float>(*band->q));
    filter->connect(gain);
    return *filter;
}

std::shared_ptr<wa::OscillatorNode> DrumKit::oscillator(const Hit& hit, wa::OscillatorType type) {
    auto osc = hit.ctx.createOscillator();
    osc->setType(type);
    // The vibrato is fixed for the whole hit.
    if (hit.x.mode == ExpressionMode::Vibrato) osc->detune().setValue(static_cast<float>(hit.x.detune));
    return osc;
}

std::shared_ptr<wa::AudioBufferSourceNode> DrumKit::noiseSource(double seconds) {
    wa::BaseAudioContext& ctx = *engine_.ctx;
    const float rate = ctx.sampleRate();
    // Rounded up, with at least one frame: 0.15 s at 48 kHz is 7200 frames.
    const auto frames = static_cast<size_t>(std::ceil(double(rate) * seconds));
    auto buffer = ctx.createBuffer(1, std::max<size_t>(frames, 1), rate);
    auto source = ctx.createBufferSource();
    // If no buffer can be made, the source is returned without one.
    if (!buffer) return source;
    float* samples = buffer->getChannelData(0);
    // Each call consumes the shared seeded stream, so the noise of a hit depends on the order of
    // the hits before it.
    for (size_t i = 0; i < buffer->length(); ++i) samples[i] = noise_.bipolar();
    source->setBuffer(std::move(buffer));
    return source;
}

}  // namespace lido
