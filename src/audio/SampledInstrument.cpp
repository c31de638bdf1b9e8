/*
 * Loads a sampled instrument and plays it through a hosted source node. The constructor starts a
 * background load and a 10 ms poll; once the job finishes, finishLoad either wires the player into
 * the master gain or logs the error, then reports to the whenLoaded callback once. Each noteOn
 * posts a note start to the audio context and keeps a stop handle by note name, which noteOff and
 * dispose run. After dispose the output keeps rendering until the player falls silent.
 */
#include "audio/SampledInstrument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lido {

namespace {

constexpr double kPollMs = 10;
// A disposed player keeps rendering until its releases have faded, checked
// this often and for at most this long.
constexpr double kRetireCheckMs = 100;
// With 100 checks every 100 ms the output is retired within about 10 s even if the player never
// reports silence.
constexpr int kRetireChecks = 100;

// Re-arms itself on each check; the timer's lambda keeps the node and player alive and holds the
// scheduler by reference.
void retireWhenSilent(Scheduler& scheduler, std::shared_ptr<wa::HostedSourceNode> node,
                      std::shared_ptr<SoundFontPlayer> player, int checksLeft) {
    scheduler.setTimeout(kRetireCheckMs, [&scheduler, node, player, checksLeft] {
        if (player->silent() || checksLeft <= 0) {
            node->setRenderer(nullptr);
            node->disconnect();
            return;
        }
        retireWhenSilent(scheduler, node, player, checksLeft - 1);
    });
}

}  // namespace

SampledInstrument::SampledInstrument(AudioEngine& engine, Scheduler& scheduler, SoundFontLoader& loader,
                                     std::string variantKey, std::optional<std::string> soundFontPath)
    : key(std::move(variantKey)),
      config(findSoundVariant(key)),
      engine_(engine),
      scheduler_(scheduler),
      name_(key.substr(0, key.find(':'))) {
    // Without a variant or a context no job exists, so the first poll goes straight to finishLoad,
    // which records why.
    if (config && engine_.ctx) loading_ = loader.load(presetFor(*config), engine_.ctx->sampleRate(), soundFontPath);
    poll_ = scheduler_.setInterval(kPollMs, [this] { poll(); });
}

SampledInstrument::~SampledInstrument() { dispose(); }

void SampledInstrument::poll() {
    if (loading_ && !loading_->finished()) return;
    scheduler_.clearTimeout(poll_);
    poll_ = 0;
    finishLoad();
}

void SampledInstrument::finishLoad() {
    if (!config) loadError_ = "no sampled variant is named " + key;
    else if (!loading_) loadError_ = "audio has not been started";
    else if (!loading_->result().player) loadError_ = loading_->result().error;
    else sampler = loading_->result().player;
    loading_.reset();

    if (sampler) {
        output_ = engine_.ctx->createHostedSource(2);
        output_->connect(*engine_.masterGain);
        output_->setRenderer(sampler);
        loaded = true;
    } else {
        std::fprintf(stderr, "Failed to load sampled instrument %s: %s\n", key.c_str(), loadError_.c_str());
    }
    // Moved out first so the callback runs at most once and leaves whenLoaded_ empty.
    if (auto done = std::move(whenLoaded_)) done(loaded);
}

SampledInstrument::StopHandle SampledInstrument::start(int midiKey, int velocity) {
    wa::BaseAudioContext& ctx = *engine_.ctx;
    ctx.post([player = sampler, midiKey, velocity] { player->noteOn(midiKey, velocity); });
    // The handle holds its own reference to the player, so a release posted after dispose still
    // reaches it.
    return [&ctx, player = sampler, midiKey] { ctx.post([player, midiKey] { player->noteOff(midiKey); }); };
}

void SampledInstrument::noteOn(std::string_view note, double velocity) {
    if (!loaded || !sampler) return;
    if (auto sounding = activeNotes.find(note); sounding != activeNotes.end()) {
        sounding->second();
        activeNotes.erase(sounding);
    }
    // Velocity maps onto 0–127, e.g. 0.5 gives 63.5, rounded to 64.
    const int midiVelocity = static_cast<int>(std::lround(std::clamp(velocity, 0.0, 1.0) * 127));
    activeNotes.emplace(std::string(note), start(noteToMidi(note), midiVelocity));
}

void SampledInstrument::noteOff(std::string_view note) {
    auto sounding = activeNotes.find(note);
    if (sounding == activeNotes.end()) return;
    StopHandle stop = std::move(sounding->second);
    activeNotes.erase(sounding);
    stop();
}

void SampledInstrument::dispose() {
    if (disposed_) return;
    disposed_ = true;
    for (auto& [note, stop] : activeNotes) stop();
    activeNotes.clear();
    scheduler_.clearTimeout(poll_);
    poll_ = 0;
    if (loading_) loading_->abandon();
    loading_.reset();
    whenLoaded_ = nullptr;
    if (output_) retireWhenSilent(scheduler_, std::move(output_), sampler, kRetireChecks);
    sampler.reset();
    loaded = false;
}

}  // namespace lido
