/*
 * Builds the master chain once and then steers its gains. init takes a context from the factory,
 * then creates, sets and wires every node inside one batch. The setters glide gains toward new
 * targets on the context clock and do nothing to the sound before init. setExpression and
 * setReverb both aim the dry and reverb gains, so whichever runs later sets them.
 */
#include "audio/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lido {

namespace {

constexpr double kGainTimeConstant = 0.05;
constexpr double kReverbSeconds = 2;
constexpr double kReverbDecayPower = 2.5;

}  // namespace

AudioEngine::AudioEngine(ContextFactory makeContext) : makeContext_(std::move(makeContext)) {}

bool AudioEngine::init() {
    // A second call returns true at once and keeps the first chain.
    if (started) return true;
    std::unique_ptr<wa::BaseAudioContext> context = makeContext_ ? makeContext_() : nullptr;
    if (!context) {
        std::fprintf(stderr, "AudioEngine: the audio context could not be created\n");
        return false;
    }
    ctx = std::move(context);
    // The batch stays open across the whole build and wiring below, until init returns.
    wa::BaseAudioContext::Batch batch(*ctx);

    compressor = ctx->createDynamicsCompressor();
    compressor->threshold().setValue(-8);
    compressor->ratio().setValue(3);
    compressor->attack().setValue(0.01f);
    compressor->release().setValue(0.15f);

    masterGain = ctx->createGain();
    masterGain->gain().setValue(0.7f);

    analyser = ctx->createAnalyser();
    analyser->setFftSize(2048);
    analyser->setSmoothingTimeConstant(0.8);

    reverbGain = ctx->createGain();
    reverbGain->gain().setValue(0.3f);
    dryGain = ctx->createGain();
    dryGain->gain().setValue(0.8f);

    createReverb();

    // The master gain splits into the dry and reverb sends, which meet again at the compressor.
    masterGain->connect(*dryGain);
    masterGain->connect(*reverbGain);
    reverbGain->connect(*reverb);
    reverb->connect(*compressor);
    dryGain->connect(*compressor);
    compressor->connect(*analyser);
    analyser->connect(ctx->destination());

    started = true;
    return true;
}

void AudioEngine::createReverb() {
    const float rate = ctx->sampleRate();
    // Two seconds of frames, for example 96000 at 48 kHz.
    const size_t length = static_cast<size_t>(rate * kReverbSeconds);
    auto impulse = ctx->createBuffer(2, length, rate);
    // White noise fading to silence as (1 - i/L)^2.5, independent per channel.
    for (int c = 0; c < impulse->numberOfChannels(); ++c) {
        float* data = impulse->getChannelData(c);
        for (size_t i = 0; i < length; ++i) {
            // Halfway through, the fade is 0.5^2.5, about 0.18, and the last sample is nearly
            // silent.
            const double fade = std::pow(1.0 - static_cast<double>(i) / static_cast<double>(length), kReverbDecayPower);
            data[i] = static_cast<float>(noise_.bipolar() * fade);
        }
    }
    reverb = ctx->createConvolver();
    reverb->setBuffer(std::move(impulse));
}

void AudioEngine::setExpression(double value) {
    expression = std::clamp(value, 0.0, 1.0);
    if (expressionWatcher) expressionWatcher(expression);
    // Before init the value is still stored and the watcher still told; only the gains wait.
    if (!reverbGain || !dryGain) return;
    const double t = ctx->currentTime();
    // Value 0 aims reverb at 0.4 and dry at 0.6, and value 1 aims them at 0.15 and 0.9; each gain
    // approaches its target with a 50 ms time constant.
    reverbGain->gain().setTargetAtTime(static_cast<float>(0.4 - 0.25 * value), t, kGainTimeConstant);
    dryGain->gain().setTargetAtTime(static_cast<float>(0.6 + 0.3 * value), t, kGainTimeConstant);
}

void AudioEngine::setExpressionMode(std::string_view modeId) {
    if (auto mode = parseExpressionMode(modeId)) expressionMode = *mode;
}

void AudioEngine::setVolume(double percent) {
    if (!masterGain) return;
    // 70 percent gives 0.7, the gain init sets.
    masterGain->gain().setTargetAtTime(static_cast<float>(percent / 100), ctx->currentTime(), kGainTimeConstant);
}

void AudioEngine::setReverb(double percent) {
    if (!reverbGain || !dryGain) return;
    const double r = percent / 100;
    const double t = ctx->currentTime();
    // 50 percent gives reverb 0.3 and dry 0.8, the levels init sets.
    reverbGain->gain().setTargetAtTime(static_cast<float>(0.6 * r), t, kGainTimeConstant);
    dryGain->gain().setTargetAtTime(static_cast<float>(1 - 0.4 * r), t, kGainTimeConstant);
}

// Only stored; nothing here reads it.
void AudioEngine::setBrightness(double percent) { brightness = percent / 100; }

std::vector<uint8_t> AudioEngine::getFrequencyData() {
    if (!analyser) return {};
    // Sized from the analyser, which gives 1024 bins for the FFT size of 2048 set in init.
    std::vector<uint8_t> bins(analyser->frequencyBinCount());
    analyser->getByteFrequencyData(bins.data(), bins.size());
    return bins;
}

std::vector<uint8_t> AudioEngine::getTimeDomainData() {
    if (!analyser) return {};
    std::vector<uint8_t> samples(analyser->fftSize());
    analyser->getByteTimeDomainData(samples.data(), samples.size());
    return samples;
}

// Reads a fresh spectrum from the analyser on each call.
FrequencyBands AudioEngine::getFrequencyBands() { return frequencyBands(getFrequencyData()); }

}  // namespace lido
