// The cost of an export: the writer thread's CPU time (Opus encoding and
// WebM writing) as a share of one core, and the quanta it had to drop, over
// a 60 s export of the piano playing chords in the chaos mode on the
// realtime context with the null device.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <clocale>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/InstrumentFactories.h"
#include "audio/AudioEngine.h"
#include "record/AudioExporter.h"
#include "time/VirtualScheduler.h"
#include "webaudio/AudioContext.h"
#include "webaudio/nodes/DynamicsCompressorNode.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double kFrameMs = 1000.0 / 60.0;

const std::vector<std::vector<std::string>> kChords = {
    {"C3", "E4", "G4", "C5"}, {"A2", "E4", "A4", "C5"}, {"F3", "A4", "C5", "F5"}, {"G3", "B4", "D5", "G5"}};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");  // the figures keep their dot in every locale
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    lido::AudioEngine engine{[]() -> std::unique_ptr<wa::BaseAudioContext> {
        wa::AudioContextOptions o;
        o.nullDevice = true;
        return wa::AudioContext::create(o);
    }};
    lido::VirtualScheduler scheduler;
    if (!engine.init()) {
        std::fprintf(stderr, "the audio context could not start\n");
        return 1;
    }
    engine.setExpressionMode("chaos");
    auto piano = lido::instrumentFactories().at("piano")(engine, scheduler);
    QTemporaryDir folder;
    lido::AudioExporter exporter(scheduler);
    exporter.setFolder(folder.path());
    exporter.startCapture(*engine.ctx, *engine.compressor);

    const auto start = clock_type::now();
    auto next = start;
    int frame = 0;
    const std::vector<std::string>* sounding = nullptr;
    while (clock_type::now() - start < std::chrono::duration<double>(seconds)) {
        if (frame % 30 == 0) {  // a new chord every half second
            if (sounding)
                for (const auto& n : *sounding) piano->noteOff(n);
            sounding = &kChords[static_cast<size_t>(frame / 30) % kChords.size()];
            for (const auto& n : *sounding) piano->noteOn(n, 0.8);
        }
        engine.setExpression(0.5 + 0.5 * std::sin(frame * 0.05));
        ++frame;
        scheduler.advance(kFrameMs);
        piano->update();
        engine.ctx->pumpEvents();
        next += std::chrono::microseconds(static_cast<long>(kFrameMs * 1000));
        std::this_thread::sleep_until(next);
    }
    std::optional<lido::AudioExporter::Result> result;
    exporter.stopAndDownload([&](const lido::AudioExporter::Result& r) { result = r; });
    for (int i = 0; i < 1000 && !result; ++i) {
        scheduler.advance(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    piano->dispose();
    if (!result || !result->failure.isEmpty() || result->audioSeconds <= 0) {
        std::fprintf(stderr, "the export did not complete\n");
        return 1;
    }
    std::printf("export.cpu_percent: %.2f %%\n", 100.0 * result->cpuSeconds / result->audioSeconds);
    std::printf("export.dropped_quanta: %llu\n", static_cast<unsigned long long>(result->droppedQuanta));
    return 0;
}
