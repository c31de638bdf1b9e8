// The sampled variants in the application, offscreen, on the realtime
// context with the null device:
//   variant.load_ms: choosing a variant in the selector until the status
//     reads "SAMPLED", median over every variant;
//   variant.polyphony: held notes of the sampled grand piano with the master
//     chain while rendering takes under half of real time.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/AppController.h"
#include "app/StoredSettings.h"
#include "audio/AudioEngine.h"
#include "audio/SampledInstrument.h"
#include "audio/SoundFontLoader.h"
#include "audio/SoundFontLocation.h"
#include "audio/SoundVariants.h"
#include "host/QtScheduler.h"
#include "time/VirtualScheduler.h"
#include "ui/MainWindow.h"
#include "webaudio/AudioContext.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double kFrameMs = 1000.0 / 60.0;
// Render load, as a fraction of real time, above which heldNotes stops adding notes.
constexpr double kBudget = 0.5;

std::unique_ptr<wa::BaseAudioContext> nullDeviceContext() {
    wa::AudioContextOptions o;
    o.nullDevice = true;
    return wa::AudioContext::create(o);
}

// The name is the pitch class and octave, with the octave as midi / 12 − 1: 21 gives "A0", 60
// gives "C4", 108 gives "C8".
std::string noteName(int midi) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(names[midi % 12]) + std::to_string(midi / 12 - 1);
}

// Takes the vector by value, so sorting leaves the caller's copy as it was. For an even count it
// returns the upper middle value (four values give the third smallest), and -1 when the vector is
// empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Runs the whole application offscreen, with its settings in a temporary directory, and times each
// variant of the table in turn. Any variant that does not end up "SAMPLED" fails the whole figure
// with -1.
double loadMs() {
    QTemporaryDir dir;
    lido::AudioEngine engine(nullDeviceContext);
    lido::QtScheduler scheduler;
    lido::StoredSettings stored(dir.filePath("settings.ini"));
    lido::ui::MainWindow window;
    lido::ui::Document doc = window.document();
    lido::AppController controller(doc, engine, scheduler, stored);
    controller.startApplication();
    doc.byId("start-btn").click();
    if (!engine.started) return -1;

    std::vector<double> times;
    for (const lido::SoundVariant& variant : lido::soundVariantTable()) {
        const std::string key = variant.key;
        // The key's part before the colon names the instrument ("piano:grand" gives "piano"). A
        // key without a colon switches to the whole key, since find then returns npos.
        controller.switchInstrument(key.substr(0, key.find(':')));
        // Pending events are handled before the timer starts, so the instrument switch's own work
        // stays out of the timed span.
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        doc.byId("sound-variant").setValueAsUser(QString::fromStdString(key));
        // Polls in one-millisecond slices and gives up after 20 s. A status still reading
        // "LOADING..." then fails the check below.
        while (doc.byId("header-status").text() == "LOADING..." && timer.elapsed() < 20000) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (doc.byId("header-status").text() != "SAMPLED") {
            std::fprintf(stderr, "%s did not load\n", key.c_str());
            return -1;
        }
        times.push_back(ms);
    }
    return median(times);
}

// Returns 0 if the engine or the piano's samples fail. The wait loop advances 10 ms of virtual
// time for every 5 ms of real time until whenLoaded fires.
int heldNotes() {
    lido::AudioEngine engine(nullDeviceContext);
    if (!engine.init()) return 0;
    auto* realtime = static_cast<wa::AudioContext*>(engine.ctx.get());
    lido::VirtualScheduler scheduler;
    lido::SoundFontLoader loader(lido::defaultSoundFontPath());
    lido::SampledInstrument piano(engine, scheduler, loader, "piano:grand");
    bool done = false;
    piano.whenLoaded([&done](bool) { done = true; });
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        scheduler.advance(10);
    }
    if (!piano.loaded) return 0;

    // Drives the 60 Hz display loop for the given real seconds. The takeRenderLoad at half time
    // throws away the load gathered so far, so the result covers only the second half: play(1.2)
    // measures the last 0.6 s.
    auto play = [&](double seconds) {
        const auto start = clock_type::now();
        auto next = start;
        bool measuring = false;
        while (clock_type::now() - start < std::chrono::duration<double>(seconds)) {
            scheduler.advance(kFrameMs);
            engine.ctx->pumpEvents();
            if (!measuring && clock_type::now() - start > std::chrono::duration<double>(seconds / 2)) {
                realtime->takeRenderLoad();
                measuring = true;
            }
            next += std::chrono::microseconds(static_cast<long>(kFrameMs * 1000));
            std::this_thread::sleep_until(next);
        }
        return realtime->takeRenderLoad();
    };
    int held = 0, sustained = 0;
    constexpr int kStep = 8, kMost = 88;  // the piano's keys: A0 (21) to C8 (108)
    // Adds keys eight at a time from A0 upward (8, 16, … 88) and keeps the last count under the
    // budget. The result is 0 if even eight keys pass it.
    while (held + kStep <= kMost) {
        for (int k = 0; k < kStep; ++k) piano.noteOn(noteName(21 + held + k), 0.8);
        held += kStep;
        // The notes decay: measure while they are fresh, then strike them again.
        const double load = play(1.2);
        if (load > kBudget) break;
        sustained = held;
        // Every held key is struck again, the eight just added too, so the next measure starts
        // from fresh attacks.
        for (int k = 0; k < held; ++k) piano.noteOn(noteName(21 + k), 0.8);
    }
    piano.dispose();
    return sustained;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");  // the figures keep their dot in every locale
    const double ms = loadMs();
    if (ms >= 0) std::printf("variant.load_ms: %.0f ms\n", ms);
    std::printf("variant.polyphony: %d voices\n", heldNotes());
    return 0;
}
