// Input latencies of the running application, offscreen:
//   latency.key_to_voice_us: a key event delivered to the window until the
//     voice's nodes are handed to the render thread;
//   latency.bridge_to_expression_us: an angle the bridge is given until the
//     engine holds the new expression.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <clocale>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/AppController.h"
#include "app/StoredSettings.h"
#include "audio/AudioEngine.h"
#include "input/InputController.h"
#include "time/VirtualScheduler.h"
#include "ui/MainWindow.h"
#include "webaudio/OfflineAudioContext.h"

namespace {

// Takes a copy and sorts it; for an even count this is the upper middle, so 300 samples give the
// 151st smallest, and an empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Microseconds since the steady clock's epoch; only differences between two calls carry meaning.
double nowUs() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    // Set before the QApplication exists, so that the offscreen platform is the one it loads.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");  // the figures keep their dot in every locale
    QTemporaryDir dir;
    // The offline context has room for 600 s of stereo at 48 kHz, and renders only when
    // renderFrames is called.
    lido::AudioEngine engine([]() -> std::unique_ptr<wa::BaseAudioContext> {
        return wa::OfflineAudioContext::create(2, 48000 * 600, 48000);
    });
    lido::VirtualScheduler scheduler;
    lido::StoredSettings stored(dir.filePath("settings.ini"));
    lido::ui::MainWindow window;
    window.show();
    lido::AppController controller(window.document(), engine, scheduler, stored);
    controller.startApplication();
    window.document().byId("start-btn").click();
    QWindow* target = window.windowHandle();

    std::vector<double> keys;
    for (int i = 0; i < 300; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");
        // sendEvent delivers the press synchronously, so when it returns the handler has run and
        // the context's last graph commit can be read.
        const auto t0 = std::chrono::steady_clock::now();
        QApplication::sendEvent(target, &press);
        const auto t1 = engine.ctx->lastGraphCommit();
        keys.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, "z");
        QApplication::sendEvent(target, &release);
        scheduler.advance(300);  // the released voice's clean-up
        // 48000 * 3 / 10 = 14400 frames, the same 0.3 s the scheduler just advanced; the 300
        // presses render 90 s, within the context's 600 s.
        static_cast<wa::OfflineAudioContext*>(engine.ctx.get())->renderFrames(48000 * 3 / 10);
    }
    std::printf("latency.key_to_voice_us: %.1f us\n", median(keys));

    QProcess bridge;
    bridge.setProgram(LIDO_BRIDGE_EXECUTABLE);
    bridge.setArguments({"--stdin"});
    bridge.start();
    QElapsedTimer wait;
    wait.start();
    auto* input = controller.input();
    // Each pass adds 5 ms of scheduler time, so a 3 s retry interval is crossed after 600 passes,
    // well inside the 8 s wall-clock limit.
    while (wait.elapsed() < 8000 && !(input && input->hasSensorBridge)) {
        app.processEvents(QEventLoop::AllEvents, 5);
        scheduler.advance(5);  // the client retries every 3 s of scheduler time
    }
    // Returns 0 so that a missing bridge skips the second figure without failing the run.
    if (!input || !input->hasSensorBridge) {
        std::fprintf(stderr, "latency bench: the bridge did not connect\n");
        return 0;
    }
    std::vector<double> frames;
    for (int i = 0; i < 100; ++i) {
        // Alternating 60 and 120 makes each angle differ from the last, so the expression has
        // something to change to and the wait below can end before its 1 s limit.
        const double angle = i % 2 ? 60 : 120;
        const double before = engine.getExpression();
        const double t0 = nowUs();
        bridge.write(QByteArray::number(angle) + "\n");
        bridge.waitForBytesWritten(100);
        while (engine.getExpression() == before && nowUs() - t0 < 1e6) app.processEvents(QEventLoop::AllEvents);
        // The time is recorded even when the wait ran out, so a change that never came counts as
        // about 1 000 000 us.
        frames.push_back(nowUs() - t0);
        QElapsedTimer gap;  // keep under the bridge's 60 frames a second
        gap.start();
        while (gap.elapsed() < 25) app.processEvents(QEventLoop::AllEvents, 5);
    }
    // Kills the bridge, then waits up to 2000 ms for it to exit.
    bridge.kill();
    bridge.waitForFinished(2000);
    std::printf("latency.bridge_to_expression_us: %.1f us\n", median(frames));
    return 0;
}
