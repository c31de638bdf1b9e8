// How many held notes each instrument sustains in the chaos mode, on the
// realtime context with the null device and the master chain running, while
// rendering takes under half of real time; for the drums, hits per second.
// Usage: polyphony-bench [BUFFER_FRAMES]: blocks of that many frames (256
// unless given), the figures then named polyphony.ID.framesN.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/InstrumentFactories.h"
#include "audio/AudioEngine.h"
#include "play/NoteName.h"
#include "time/VirtualScheduler.h"
#include "webaudio/AudioContext.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr double kBudget = 0.5;

unsigned gBufferFrames = 0;  // 0: the null device's own

struct Rig {
    lido::AudioEngine engine{[]() -> std::unique_ptr<wa::BaseAudioContext> {
        wa::AudioContextOptions o;
        o.nullDevice = true;
        o.output.bufferFrames = gBufferFrames;
        return wa::AudioContext::create(o);
    }};
    lido::VirtualScheduler scheduler;
    wa::AudioContext* realtime() { return static_cast<wa::AudioContext*>(engine.ctx.get()); }
};

// Runs display frames for `seconds` of wall time; `perFrame` is called once
// a frame. Returns the render load measured over the second half.
template <class F>
double play(Rig& rig, lido::Instrument& instrument, double seconds, F perFrame) {
    const auto start = clock_type::now();
    auto next = start;
    int frame = 0;
    bool measuring = false;
    while (clock_type::now() - start < std::chrono::duration<double>(seconds)) {
        perFrame(frame++);
        rig.scheduler.advance(kFrameMs);
        instrument.update();
        rig.engine.ctx->pumpEvents();
        if (!measuring && clock_type::now() - start > std::chrono::duration<double>(seconds / 2)) {
            rig.realtime()->takeRenderLoad();
            measuring = true;
        }
        next += std::chrono::microseconds(static_cast<long>(kFrameMs * 1000));
        std::this_thread::sleep_until(next);
    }
    return rig.realtime()->takeRenderLoad();
}

int heldVoices(const std::string& id) {
    Rig rig;
    if (!rig.engine.init()) return 0;
    rig.engine.setExpressionMode("chaos");
    rig.engine.setExpression(0.7);
    auto instrument = lido::instrumentFactories().at(id)(rig.engine, rig.scheduler);
    int held = 0, sustained = 0;
    constexpr int kStep = 8, kMost = 104;  // distinct note names: C0 (12) up to G#8
    while (held + kStep <= kMost) {
        for (int k = 0; k < kStep; ++k) instrument->noteOn(lido::play::noteName(12 + held + k), 0.8);
        held += kStep;
        const double load = play(rig, *instrument, 1.2, [](int) {});
        if (load > kBudget) break;
        sustained = held;
    }
    instrument->dispose();
    rig.scheduler.advance(1000);
    return sustained;
}

int hitsPerSecond(const std::string& id) {
    int sustained = 0;
    for (int rate = 50; rate <= 1000; rate += 50) {
        Rig rig;
        if (!rig.engine.init()) return 0;
        rig.engine.setExpressionMode("chaos");
        rig.engine.setExpression(0.7);
        auto drums = lido::instrumentFactories().at(id)(rig.engine, rig.scheduler);
        double owed = 0;
        int n = 0;
        const double load = play(rig, *drums, 1.5, [&](int) {
            owed += rate / 60.0;
            for (; owed >= 1; owed -= 1, ++n) {
                const std::string note = lido::play::noteName(36 + n % 12);  // C2 up: the kit's map
                drums->noteOn(note, 0.8);
                drums->noteOff(note);
            }
        });
        drums->dispose();
        rig.scheduler.advance(2000);
        if (load > kBudget) break;
        sustained = rate;
    }
    return sustained;
}

}  // namespace

int main(int argc, char** argv) {
    std::string suffix;
    if (argc > 1) {
        const int frames = std::atoi(argv[1]);
        if (frames < 16 || frames > 8192) {
            std::fprintf(stderr, "usage: polyphony-bench [BUFFER_FRAMES] (16 to 8192)\n");
            return 2;
        }
        gBufferFrames = static_cast<unsigned>(frames);
        suffix = ".frames" + std::to_string(frames);
    }
    const auto& factories = lido::instrumentFactories();
    for (const char* id : {"harmonium", "piano", "sitar", "guitar"})
        if (factories.count(id)) std::printf("polyphony.%s%s: %d voices\n", id, suffix.c_str(), heldVoices(id));
    if (factories.count("drums"))
        std::printf("polyphony.drums%s: %d hits/s\n", suffix.c_str(), hitsPerSecond("drums"));
    return 0;
}
