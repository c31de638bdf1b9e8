#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/AudioEngine.h"
#include "audio/Instrument.h"
#include "audio/SoundFontLoader.h"
#include "audio/SoundVariants.h"
#include "time/Scheduler.h"

namespace lido {

// A sampled variant played as an instrument: a SoundFont player loaded in
// the background and rendered into the engine's master gain. Notes before
// the load completes are dropped; the expression is not read.
class SampledInstrument final : public Instrument {
public:
    using StopHandle = std::function<void()>;

    // Starts loading the variant at once, from the loader's SoundFont or from
    // `soundFontPath` when given.
    SampledInstrument(AudioEngine& engine, Scheduler& scheduler, SoundFontLoader& loader, std::string key,
                      std::optional<std::string> soundFontPath = {});
    ~SampledInstrument() override;
    SampledInstrument(const SampledInstrument&) = delete;
    SampledInstrument& operator=(const SampledInstrument&) = delete;

    std::string_view name() const override { return name_; }
    void noteOn(std::string_view note, double velocity = kDefaultVelocity) override;
    void noteOff(std::string_view note) override;
    void update() override {}
    // Stops every note (each with its own release) and drops the player; a
    // load still running is forgotten.
    void dispose() override;

    // `done` runs once on the UI thread when the load succeeds (true) or
    // fails (false); never after dispose.
    void whenLoaded(std::function<void(bool ok)> done) { whenLoaded_ = std::move(done); }
    const std::string& loadError() const { return loadError_; }

    const std::string key;
    const SoundVariant* const config;  // null for a key no variant has
    std::shared_ptr<SoundFontPlayer> sampler;
    bool loaded = false;
    std::map<std::string, StopHandle, std::less<>> activeNotes;

private:
    void poll();
    void finishLoad();
    StopHandle start(int key, int velocity);

    AudioEngine& engine_;
    Scheduler& scheduler_;
    std::string name_;
    std::shared_ptr<SoundFontLoader::Job> loading_;
    Scheduler::TimerId poll_ = 0;
    std::function<void(bool)> whenLoaded_;
    std::string loadError_;
    std::shared_ptr<wa::HostedSourceNode> output_;
    bool disposed_ = false;
};

}  // namespace lido
