// MIDI out latencies of the running application (offscreen, its display loop
// and visualizer running, audio on the null device), to a JACK server with
// the dummy driver:
//   midi_out.note_latency_us: a key event reaching the window's event queue
//     until its note-on arrives at a client listening to the port;
//   midi_out.expression_latency_us: an angle handed to the lid sensor bridge
//     until the controller message arrives there.
// Events arrive from another thread at random moments, as the window
// system's and the bridge's do, so they wait for whatever the UI thread is
// doing. The JACK period (given as the first argument, 16 frames at 48 kHz
// by default) bounds both figures from below: a message leaves at the next
// cycle.
#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWindow>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "JackRig.h"
#include "app/AppController.h"
#include "app/StoredSettings.h"
#include "audio/AudioEngine.h"
#include "host/QtScheduler.h"
#include "ui/MainWindow.h"
#include "webaudio/AudioContext.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size())))];
}

// The bridge program reading angles from a pipe this bench writes to.
struct Bridge {
    pid_t pid = -1;
    int input = -1;
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char program[] = LIDO_BRIDGE_EXECUTABLE;
        char a1[] = "--stdin", a2[] = "--rate", a3[] = "1000";
        char* argv[] = {program, a1, a2, a3, nullptr};
        const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        input = fds[1];
        return spawned == 0;
    }
    void send(double angle) {
        char line[32];
        const int n = std::snprintf(line, sizeof line, "%.1f\n", angle);
        if (write(input, line, size_t(n)) != n) std::fprintf(stderr, "midiout bench: the bridge's input is closed\n");
    }
    ~Bridge() {
        if (input >= 0) close(input);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Waits for the reader to hold `count` messages; the arrival of the last.
std::optional<Clock::time_point> arrival(lido::test::MidiReader& reader, size_t count, int timeoutMs = 1000) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        const auto events = reader.events();
        if (events.size() >= count) return events[count - 1].at;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const int period = argc > 1 ? std::max(16, std::atoi(argv[1])) : 16;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LIDOPHONE_AUDIO", "null");
    lido::test::JackServer server(period);
    if (!server.running()) {
        std::fprintf(stderr, "midiout bench: jackd (dummy driver) did not start\n");
        return 0;
    }
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir dir;
    lido::AudioEngine engine([]() -> std::unique_ptr<wa::BaseAudioContext> { return wa::AudioContext::create({}); });
    lido::QtScheduler scheduler;
    lido::StoredSettings stored(dir.filePath("settings.ini"));
    stored.setTutorialDone();
    lido::ui::MainWindow window;
    window.resize(1400, 900);
    window.show();
    lido::AppController controller(window.document(), engine, scheduler, stored);
    controller.startApplication();
    window.document().byId("start-btn").click();
    window.document().byId("midi-out").setValueAsUser(QStringLiteral("virtual"));
    QWindow* target = window.windowHandle();

    lido::test::MidiReader reader(server.name(), "bench");
    if (!reader.ok() || !reader.listenTo("Lidophone:Lidophone")) {
        std::fprintf(stderr, "midiout bench: no port named Lidophone\n");
        return 0;
    }
    Bridge bridge;
    if (!bridge.start()) {
        std::fprintf(stderr, "midiout bench: the bridge did not start\n");
        return 0;
    }

    std::vector<double> notes, frames;
    std::thread player([&] {
        std::mt19937 random(22);
        std::uniform_int_distribution<int> gapUs(8000, 30000);
        auto pause = [&] { std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random))); };
        // The application connects to the bridge within its 3 s retry: the
        // lid moves until its controller comes through.
        const auto connectBy = Clock::now() + std::chrono::seconds(10);
        for (int i = 0; Clock::now() < connectBy; ++i) {
            bridge.send(i % 2 ? 60 : 120);
            if (arrival(reader, 1, 100)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reader.take();

        for (int i = 0; i < 300; ++i) {
            pause();
            const auto t0 = Clock::now();
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z"));
            const auto at = arrival(reader, 1);
            if (at) notes.push_back(std::chrono::duration<double, std::micro>(*at - t0).count());
            pause();
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, "z"));
            arrival(reader, 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            reader.take();
        }
        for (int i = 0; i < 200; ++i) {
            pause();
            const auto t0 = Clock::now();
            bridge.send(i % 2 ? 60 : 120);
            const auto at = arrival(reader, 1);
            if (at) frames.push_back(std::chrono::duration<double, std::micro>(*at - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            reader.take();
        }
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    player.join();
    if (notes.size() < 250 || frames.size() < 150)
        std::fprintf(stderr, "midiout bench: only %zu notes and %zu bridge frames arrived\n", notes.size(), frames.size());
    std::printf("midi_out.note_latency_us: %.1f us\n", median(notes));
    std::printf("midi_out.expression_latency_us: %.1f us\n", median(frames));
    std::fprintf(stderr, "midiout bench: JACK period %d frames at 48 kHz (%.0f us); p90 note %.0f us, p90 expression %.0f us\n",
                 period, period / 48.0 * 1000, percentile(notes, 0.9), percentile(frames, 0.9));
    return 0;
}
