/*
 * Builds and drives the guitar's amp chain. A serial path runs from `input` through a gain, the
 * wave shaper, a tone low-pass, a second gain and three cabinet filters to `output`. A chorus
 * branch and a feedback echo branch leave from the cabinet's end and are summed back into
 * `output`. The setters either look a name up in a constant table or scale a 0–100 percentage,
 * then glide the matching parameters from the context's current time. Only the wave-shaper curve
 * and the delay's "off" change at once. `dispose` does its work once, whether the owner or the
 * destructor calls it first.
 */
#include "audio/GuitarEffects.h"

#include "audio/DistortionCurve.h"
#include "audio/ParamMoves.h"

namespace lido {

namespace {

// Glide time constants in seconds: amp settings settle faster than chorus and echo settings.
constexpr double kAmpTimeConstant = 0.02;
constexpr double kEffectTimeConstant = 0.05;

struct AmpModel {
    std::string_view id;
    double preGain;
    double curveAmount;
    double toneFrequency;
    double toneQ;
    double postGain;
    double cabHighFrequency;
    double cabMidGainDb;
};

// Each row's curve amount goes to makeDistortionCurve. Its other values are glide targets, in Hz
// for frequencies and in dB for the cabinet mid peak.
constexpr AmpModel kAmpModels[] = {
    {"clean", 1, 0, 8000, 0.5, 0.8, 8000, 0},
    {"crunch", 4, 0.35, 4500, 1, 0.5, 4500, 4},
    {"overdrive", 8, 0.6, 3500, 1.5, 0.35, 4000, 6},
    {"highgain", 18, 0.85, 3000, 2, 0.2, 3500, 8},
    {"fuzz", 30, 0.95, 2000, 2.5, 0.15, 3000, 5},
};

struct ChorusPreset {
    std::string_view id;
    double gain;
    // Rate and depth stay where they are when absent ("off").
    bool setsModulation;
    double rateHz;
    double depthSeconds;
};

constexpr ChorusPreset kChorusPresets[] = {
    {"off", 0, false, 0, 0},
    {"subtle", 0.3, true, 1, 0.001},
    {"deep", 0.5, true, 3, 0.004},
};

struct DelayPreset {
    std::string_view id;
    double delaySeconds;
    double wet;
    double feedback;
};

// There is no "off" row, because setDelay handles "off" before the lookup.
constexpr DelayPreset kDelayPresets[] = {
    {"short", 0.2, 0.25, 0.25},
    {"long", 0.45, 0.3, 0.4},
    {"dotted", 0.375, 0.35, 0.45},
};

// A linear search that returns the first row whose id matches, or null. Every caller returns
// without changes on null.
template <class Row, size_t N>
const Row* findRow(const Row (&table)[N], std::string_view id) {
    for (const Row& row : table)
        if (row.id == id) return &row;
    return nullptr;
}

void set(wa::AudioParam& param, double value) { param.setValue(static_cast<float>(value)); }

std::shared_ptr<wa::BiquadFilterNode> makeFilter(wa::BaseAudioContext& ctx, wa::BiquadType type, double frequency,
                                                 double q) {
    auto filter = ctx.createBiquadFilter();
    filter->setType(type);
    set(filter->frequency(), frequency);
    set(filter->Q(), q);
    return filter;
}

std::shared_ptr<wa::GainNode> makeGain(wa::BaseAudioContext& ctx, double gain) {
    auto node = ctx.createGain();
    set(node->gain(), gain);
    return node;
}

}  // namespace

GuitarEffects::GuitarEffects(wa::BaseAudioContext& ctx) : ctx_(ctx) {
    wa::BaseAudioContext::Batch batch(ctx);

    input = ctx.createGain();
    preGain = makeGain(ctx, 1);
    distortion = ctx.createWaveShaper();
    distortion->setOversample(wa::OverSampleType::X4);
    distortion->setCurve(makeDistortionCurve(0));
    toneFilter = makeFilter(ctx, wa::BiquadType::Lowpass, 6000, 0.7);
    postGain = makeGain(ctx, 0.7);
    cabLow = makeFilter(ctx, wa::BiquadType::Highpass, 80, 0.7);
    cabHigh = makeFilter(ctx, wa::BiquadType::Lowpass, 5000, 0.7);
    cabMid = makeFilter(ctx, wa::BiquadType::Peaking, 800, 1);
    set(cabMid->gain(), 2);

    // The delay holds up to 0.05 s. The LFO swings the 0.015 s base by its gain, at most 0.004 s
    // in "deep", so the delay time stays between 0.011 and 0.019 s.
    chorusDelay = ctx.createDelay(0.05);
    set(chorusDelay->delayTime(), 0.015);
    chorusGain = makeGain(ctx, 0);
    chorusLfo = ctx.createOscillator();
    chorusLfo->setType(wa::OscillatorType::Sine);
    set(chorusLfo->frequency(), 1.5);
    chorusLfoGain = makeGain(ctx, 0.002);

    delayNode = ctx.createDelay(1);
    set(delayNode->delayTime(), 0.35);
    delayFilter = ctx.createBiquadFilter();
    delayFilter->setType(wa::BiquadType::Lowpass);
    set(delayFilter->frequency(), 3000);
    // Echo wet and feedback start at 0, as the chorus gain does, so only the dry path is heard
    // until setChorus or setDelay raises them.
    delayFeedback = makeGain(ctx, 0);
    delayWet = makeGain(ctx, 0);
    output = ctx.createGain();

    input->connect(*preGain);
    preGain->connect(*distortion);
    distortion->connect(*toneFilter);
    toneFilter->connect(*postGain);
    postGain->connect(*cabLow);
    cabLow->connect(*cabHigh);
    cabHigh->connect(*cabMid);
    cabMid->connect(*output);

    cabMid->connect(*chorusDelay);
    chorusDelay->connect(*chorusGain);
    chorusGain->connect(*output);
    chorusLfo->connect(*chorusLfoGain);
    // The LFO output, scaled by chorusLfoGain, is added to the delay time's own value, which makes
    // the delay time sweep.
    chorusLfoGain->connect(chorusDelay->delayTime());
    chorusLfo->start();

    cabMid->connect(*delayNode);
    delayNode->connect(*delayFilter);
    delayFilter->connect(*delayWet);
    delayWet->connect(*output);
    // This is the feedback loop. Each pass goes back through the 3000 Hz low-pass and is scaled by
    // the feedback gain, so with "long" (0.4) each repeat is at most 0.4 times the one before.
    delayFilter->connect(*delayFeedback);
    delayFeedback->connect(*delayNode);
}

GuitarEffects::~GuitarEffects() { dispose(); }

void GuitarEffects::setAmp(std::string_view model) {
    const AmpModel* amp = findRow(kAmpModels, model);
    // An unknown model name leaves every parameter as it was.
    if (!amp) return;
    const double t = ctx_.currentTime();
    towards(preGain->gain(), amp->preGain, t, kAmpTimeConstant);
    // The curve is swapped at once, while the gains and filters glide around it.
    distortion->setCurve(makeDistortionCurve(amp->curveAmount));
    towards(toneFilter->frequency(), amp->toneFrequency, t, kAmpTimeConstant);
    towards(toneFilter->Q(), amp->toneQ, t, kAmpTimeConstant);
    towards(postGain->gain(), amp->postGain, t, kAmpTimeConstant);
    towards(cabHigh->frequency(), amp->cabHighFrequency, t, kAmpTimeConstant);
    towards(cabMid->gain(), amp->cabMidGainDb, t, kAmpTimeConstant);
}

void GuitarEffects::setDrive(double percent) {
    // At 50 %, d = 0.5 gives pre-gain 15.5, curve amount 0.5 and post-gain 0.475. At 100 % the
    // gains are 30 and 0.15, the same as the fuzz model's.
    const double d = percent / 100;
    const double t = ctx_.currentTime();
    towards(preGain->gain(), 1 + 29 * d, t, kAmpTimeConstant);
    distortion->setCurve(makeDistortionCurve(d));
    towards(postGain->gain(), 0.8 - 0.65 * d, t, kAmpTimeConstant);
}

void GuitarEffects::setTone(double percent) {
    // 50 % gives 5500 Hz. Q stays where the amp model set it.
    towards(toneFilter->frequency(), 1000 + percent / 100 * 9000, ctx_.currentTime(), kAmpTimeConstant);
}

void GuitarEffects::setChorus(std::string_view preset) {
    const ChorusPreset* chorus = findRow(kChorusPresets, preset);
    if (!chorus) return;
    const double t = ctx_.currentTime();
    towards(chorusGain->gain(), chorus->gain, t, kEffectTimeConstant);
    if (!chorus->setsModulation) return;
    towards(chorusLfo->frequency(), chorus->rateHz, t, kEffectTimeConstant);
    towards(chorusLfoGain->gain(), chorus->depthSeconds, t, kEffectTimeConstant);
}

void GuitarEffects::setDelay(std::string_view preset) {
    const double t = ctx_.currentTime();
    // "off" cancels pending glides and zeroes wet and feedback at t. The delay time is left as it
    // is.
    if (preset == "off") {
        for (wa::AudioParam* gain : {&delayWet->gain(), &delayFeedback->gain()}) {
            gain->cancelScheduledValues(t);
            gain->setValueAtTime(0, t);
        }
        return;
    }
    const DelayPreset* delay = findRow(kDelayPresets, preset);
    if (!delay) return;
    towards(delayNode->delayTime(), delay->delaySeconds, t, kEffectTimeConstant);
    towards(delayWet->gain(), delay->wet, t, kEffectTimeConstant);
    towards(delayFeedback->gain(), delay->feedback, t, kEffectTimeConstant);
}

void GuitarEffects::dispose() {
    // disposed_ makes a second call, such as the destructor's after an explicit dispose, return
    // here.
    if (disposed_) return;
    disposed_ = true;
    wa::BaseAudioContext::Batch batch(ctx_);
    // The oscillator is the only node the chain starts, so it is the only one stopped.
    chorusLfo->stop();
    input->disconnect();
    output->disconnect();
    // Cutting `input` and `output` is what silences the chain. The inner
    // connections go too: the echo's feedback loop would otherwise keep its
    // nodes in the graph for the life of the context.
    for (wa::AudioNode* node : std::initializer_list<wa::AudioNode*>{
             preGain.get(), distortion.get(), toneFilter.get(), postGain.get(), cabLow.get(), cabHigh.get(),
             cabMid.get(), chorusDelay.get(), chorusGain.get(), chorusLfoGain.get(), delayNode.get(),
             delayFilter.get(), delayFeedback.get(), delayWet.get()})
        node->disconnect();
}

}  // namespace lido
