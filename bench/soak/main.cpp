// A long run of the piano in the chaos mode at about half of the render
// budget, on the realtime context with the null device, with the display
// loop (expression, events, visualizer frames) going at 60 frames a second.
// Usage: soak-bench SECONDS [BUFFER_FRAMES] (256 frames a block unless
// given). Prints:
//   soak.voices: held notes chosen for half load
//   soak.xruns: blocks the device would have run dry on
//   soak.rss_growth_mb: resident memory at the end minus after the warm-up
//   soak.render_p99_us: render-quantum time, 99th percentile (also p50,
//     p99.9, and p99.9 over p50 as soak.render_tail_ratio)
//   soak.wake_p999_us: how late the render thread woke for a block, 99.9th
//     percentile (also p50): the machine's delays, apart from rendering
//   soak.realtime_priority: 1 when the render thread ran at real-time priority
//   soak.render_page_faults: page faults the render thread took while measured
//   soak.host_steal_ms: time the hypervisor took the processors away
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>

#include "app/InstrumentFactories.h"
#include "audio/AudioEngine.h"
#include "host/ProcessStats.h"
#include "play/NoteName.h"
#include "time/VirtualScheduler.h"
#include "ui/StyleVariables.h"
#include "viz/AnalyserSource.h"
#include "viz/Visualizer.h"
#include "webaudio/AudioContext.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr double kTargetLoad = 0.5;
constexpr int kLowest = 36, kHighest = 96;  // C2 to C7

struct Soak {
    explicit Soak(unsigned bufferFrames)
        : engine([bufferFrames]() -> std::unique_ptr<wa::BaseAudioContext> {
              wa::AudioContextOptions o;
              o.nullDevice = true;
              o.output.bufferFrames = bufferFrames;
              return wa::AudioContext::create(o);
          }) {}

    lido::AudioEngine engine;
    lido::VirtualScheduler scheduler;
    std::unique_ptr<lido::Instrument> piano;
    std::deque<int> held;
    int nextNote = kLowest;
    unsigned frame = 0;
    Clock::time_point nextFrame = Clock::now();
    lido::ui::StyleVariables theme = lido::ui::StyleVariables::defaults();
    std::unique_ptr<lido::viz::EngineAnalyser> analyser;
    std::unique_ptr<lido::viz::Visualizer> visualizer;
    QImage image{900, 600, QImage::Format_ARGB32_Premultiplied};

    wa::AudioContext& realtime() { return static_cast<wa::AudioContext&>(*engine.ctx); }

    bool start() {
        if (!engine.init()) return false;
        engine.setExpressionMode("chaos");
        piano = lido::instrumentFactories().at("piano")(engine, scheduler);
        analyser = std::make_unique<lido::viz::EngineAnalyser>(engine);
        visualizer = std::make_unique<lido::viz::Visualizer>(*analyser, [this](const QString& n) { return theme.get(n); });
        return true;
    }

    void strike() {
        piano->noteOn(lido::play::noteName(nextNote), 0.8);
        held.push_back(nextNote);
        // A walk over the keyboard that never strikes a held key again.
        nextNote = kLowest + (nextNote - kLowest + 7) % (kHighest - kLowest + 1);
    }
    void releaseOldest() {
        piano->noteOff(lido::play::noteName(held.front()));
        held.pop_front();
    }

    // One display frame: the expression sways, every quarter second the
    // oldest note is let go and a new one struck, events are pumped and the
    // visualizer draws.
    void displayFrame() {
        engine.setExpression(0.5 + 0.45 * std::sin(frame * kFrameMs / 1000.0 * 0.7));
        if (frame % 15 == 0 && !held.empty()) {
            releaseOldest();
            strike();
        }
        scheduler.advance(kFrameMs);
        piano->update();
        engine.ctx->pumpEvents();
        visualizer->render(image);
        ++frame;
        nextFrame += std::chrono::microseconds(static_cast<long>(kFrameMs * 1000));
        // A display that fell behind skips frames rather than racing.
        if (Clock::now() - nextFrame > std::chrono::milliseconds(100)) nextFrame = Clock::now();
        std::this_thread::sleep_until(nextFrame);
    }

    void run(double seconds) {
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (Clock::now() < end) displayFrame();
    }

    // Adds notes until the render load passes the target; settles on the
    // last count under it.
    int calibrate() {
        int sustained = 0;
        while (static_cast<int>(held.size()) + 4 <= kHighest - kLowest) {
            for (int i = 0; i < 4; ++i) strike();
            run(0.6);
            realtime().takeRenderLoad();
            run(1.2);
            if (realtime().takeRenderLoad() > kTargetLoad) break;
            sustained = static_cast<int>(held.size());
        }
        while (static_cast<int>(held.size()) > std::max(sustained, 1)) releaseOldest();
        return static_cast<int>(held.size());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const int bufferFrames = argc > 2 ? std::atoi(argv[2]) : 256;
    if (!(seconds >= 10) || bufferFrames < 16 || bufferFrames > 8192) {
        std::fprintf(stderr, "usage: soak-bench SECONDS [BUFFER_FRAMES] (at least 10 s; 16 to 8192 frames)\n");
        return 2;
    }
    Soak soak(static_cast<unsigned>(bufferFrames));
    if (!soak.start()) {
        std::fprintf(stderr, "soak: the audio engine did not start\n");
        return 1;
    }
    const int voices = soak.calibrate();
    const double warmUp = std::min(30.0, seconds * 0.2);
    soak.run(warmUp);
    const double rssBefore = lido::residentMemoryMb();
    const uint64_t underrunsBefore = soak.realtime().underruns();
    const double stealBefore = lido::hostStealMs();
    soak.realtime().takeQuantumTimes();
    soak.realtime().takeWakeLateness();
    soak.realtime().takeRenderLoad();
    const long renderThread = soak.realtime().renderThreadId();
    const long faultsBefore = lido::threadPageFaults(renderThread);

    soak.run(seconds - warmUp);

    const long faultsAfter = lido::threadPageFaults(renderThread);
    const double load = soak.realtime().takeRenderLoad();
    const wa::QuantumTimes times = soak.realtime().takeQuantumTimes();
    const wa::QuantumTimes wakes = soak.realtime().takeWakeLateness();
    const uint64_t xruns = soak.realtime().underruns() - underrunsBefore;
    const double rssAfter = lido::residentMemoryMb();
    const double steal = lido::hostStealMs() - stealBefore;
    std::printf("soak.voices: %d notes\n", voices);
    std::printf("soak.render_load: %.2f\n", load);
    std::printf("soak.xruns: %llu\n", static_cast<unsigned long long>(xruns));
    std::printf("soak.rss_growth_mb: %.1f MB\n", rssAfter - rssBefore);
    std::printf("soak.render_p99_us: %.0f us\n", times.percentileUs(0.99));
    // The median and the far tail beside it: an xrun needs a spike, not a
    // high average.
    std::printf("soak.render_p50_us: %.0f us\n", times.percentileUs(0.5));
    std::printf("soak.render_p999_us: %.0f us\n", times.percentileUs(0.999));
    std::printf("soak.render_tail_ratio: %.2f\n", times.percentileUs(0.999) / times.percentileUs(0.5));
    // When the render thread was let run, apart from how long it rendered:
    // a late wake-up is the machine's (other work, the hypervisor), a long
    // render ours.
    std::printf("soak.wake_p50_us: %.0f us\n", wakes.percentileUs(0.5));
    std::printf("soak.wake_p999_us: %.0f us\n", wakes.percentileUs(0.999));
    std::printf("soak.realtime_priority: %d\n", soak.realtime().rendersAtRealtimePriority() ? 1 : 0);
    if (faultsBefore >= 0 && faultsAfter >= 0) std::printf("soak.render_page_faults: %ld\n", faultsAfter - faultsBefore);
    std::printf("soak.buffer_frames: %d\n", bufferFrames);
    // On a virtual machine the host may stop the processors for milliseconds
    // at a time: the xruns mean little without it.
    if (stealBefore >= 0) std::printf("soak.host_steal_ms: %.0f ms\n", steal);
    while (!soak.held.empty()) soak.releaseOldest();
    soak.piano->dispose();
    return 0;
}
