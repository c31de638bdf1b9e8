// MIDI out latencies of the running application (offscreen, its display loop
// and visualizer running, audio on the null device), to a JACK server with
// the dummy driver:
//   midi_out.note_latency_us: a key event reaching the window's event queue
//     until its note-on arrives at a client listening to the port;
//   midi_out.expression_latency_us: a frame leaving the lid sensor bridge's
//     WebSocket server (the bridge's own, on a thread of its own) until the
//     controller message arrives there.
// Events arrive from another thread at random moments, as the window
// system's and the bridge's do, so they wait for whatever the UI thread is
// doing. The JACK period (given as the first argument, 16 frames at 48 kHz
// by default) bounds both figures from below: a message leaves at the next
// cycle.
#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "AngleServer.h"
#include "JackRig.h"
#include "app/AppController.h"
#include "app/StoredSettings.h"
#include "audio/AudioEngine.h"
#include "host/QtScheduler.h"
#include "output/SystemMidiOutPorts.h"
#include "ui/MainWindow.h"
#include "webaudio/AudioContext.h"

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

// The bridge's own WebSocket server, on a thread of its own as it would be
// in its own process: `send` hands it an angle, and notes the moment just
// before the frame goes out.
class Bridge {
public:
    Bridge() {
        thread_.start();
        home_.moveToThread(&thread_);
    }
    ~Bridge() {
        QMetaObject::invokeMethod(&home_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    bool start() {
        bool listening = false;
        QMetaObject::invokeMethod(
            &home_,
            [this, &listening] {
                // Unpaced: the bench spaces the frames itself.
                server_ = std::make_unique<bridge::AngleServer>(QStringList{}, 100000);
                QString error;
                listening = server_->listen(8765, error);
                if (!listening) std::fprintf(stderr, "midiout bench: %s\n", qPrintable(error));
            },
            Qt::BlockingQueuedConnection);
        return listening;
    }
    void send(double angle) {
        QMetaObject::invokeMethod(&home_, [this, angle] {
            sentAt_ = Clock::now().time_since_epoch().count();
            server_->setAngle(angle);
        });
    }
    // When the last frame went out.
    Clock::time_point sentAt() const { return Clock::time_point(Clock::duration(sentAt_.load())); }

private:
    QThread thread_;
    QObject home_;
    std::unique_ptr<bridge::AngleServer> server_;
    std::atomic<int64_t> sentAt_{0};
};

// The system's ports, noting when each message is handed to them: the
// application's share of a latency ends there, the port's begins.
class TimedPorts final : public lido::MidiOutPorts {
public:
    explicit TimedPorts(std::atomic<int64_t>& lastSend) : lastSend_(lastSend) {}
    std::vector<Destination> destinations() override { return ports_.destinations(); }
    bool open(const std::string& value, std::string& error) override { return ports_.open(value, error); }
    void close() override { ports_.close(); }
    bool isOpen() const override { return ports_.isOpen(); }
    Change check() override { return ports_.check(); }
    void send(const uint8_t* bytes, size_t size) override {
        lastSend_ = Clock::now().time_since_epoch().count();
        ports_.send(bytes, size);
    }

private:
    lido::SystemMidiOutPorts ports_;
    std::atomic<int64_t>& lastSend_;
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
    const int period = argc > 1 ? std::max(8, std::atoi(argv[1])) : 16;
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
    std::atomic<int64_t> lastSend{0};
    lido::AppController controller(window.document(), engine, scheduler, stored,
                                   [&lastSend] { return std::make_unique<TimedPorts>(lastSend); });
    controller.startApplication();
    window.document().byId("start-btn").click();
    window.document().byId("midi-out").setValueAsUser(QStringLiteral("virtual"));
    QWindow* target = window.windowHandle();
    // The key events are made on another thread: their device is made here.
    QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");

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

    std::vector<double> notes, frames, noteHandOver, frameHandOver;
    const auto handOverUs = [&lastSend](Clock::time_point t0) {
        return std::chrono::duration<double, std::micro>(Clock::time_point(Clock::duration(lastSend.load())) - t0).count();
    };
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
            if (at) {
                notes.push_back(std::chrono::duration<double, std::micro>(*at - t0).count());
                noteHandOver.push_back(handOverUs(t0));
            }
            pause();
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, "z"));
            arrival(reader, 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            reader.take();
        }
        for (int i = 0; i < 200; ++i) {
            pause();
            bridge.send(i % 2 ? 60 : 120);
            const auto at = arrival(reader, 1);
            if (at) {
                const auto sent = bridge.sentAt();
                frames.push_back(std::chrono::duration<double, std::micro>(*at - sent).count());
                frameHandOver.push_back(handOverUs(sent));
            }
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
    std::fprintf(stderr, "midiout bench: handed to the port after (median) note %.0f us, expression %.0f us\n",
                 median(noteHandOver), median(frameHandOver));
    return 0;
}
