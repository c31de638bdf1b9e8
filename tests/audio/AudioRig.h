#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "audio/AudioEngine.h"
#include "audio/LockStep.h"
#include "time/VirtualScheduler.h"
#include "webaudio/WebAudio.h"

namespace lido::test {

// An engine on an offline context, a virtual scheduler and the two kept in
// lock-step. The scheduler is declared after the engine so pending timers,
// which may hold nodes, go before the context does.
struct AudioRig {
    static constexpr float kSampleRate = 48000;

    explicit AudioRig(double seconds = 8)
        : engine([this, seconds]() -> std::unique_ptr<wa::BaseAudioContext> {
              auto context = wa::OfflineAudioContext::create(2, static_cast<size_t>(seconds * kSampleRate), kSampleRate);
              offline = context.get();
              return context;
          }) {}

    // Initialises the engine and starts the lock-step.
    void start() {
        ASSERT_TRUE(engine.init());
        lockStep.emplace(scheduler, *offline);
    }

    void play(double ms) { lockStep->advance(ms); }

    // Rendered output of the left channel, and frame positions in it.
    const float* output() const { return offline->renderedBuffer()->getChannelData(0); }
    size_t now() const { return lockStep->renderedFrames(); }
    static size_t frames(double ms) { return static_cast<size_t>(ms * kSampleRate / 1000); }

    wa::OfflineAudioContext* offline = nullptr;
    AudioEngine engine;
    VirtualScheduler scheduler;
    std::optional<LockStep> lockStep;
};

}  // namespace lido::test
