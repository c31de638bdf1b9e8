#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SentBytes.h"

extern char** environ;

namespace lido::test {

// A JACK server of the test's own, with the dummy driver: a name no other
// test uses, so tests run side by side, and JACK_DEFAULT_SERVER pointing at
// it so that the code under test finds it. Stopped when the test ends.
class JackServer {
public:
    explicit JackServer(int periodFrames = 64, int rate = 48000)
        : name_("lido-test-" + std::to_string(getpid()) + "-" + std::to_string(serial()++)) {
        start(periodFrames, rate);
    }
    ~JackServer() { stop(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    const std::string& name() const { return name_; }
    bool running() const { return pid_ > 0; }

    void start(int periodFrames = 64, int rate = 48000) {
        if (pid_ > 0) return;
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        const std::string period = std::to_string(periodFrames), sampleRate = std::to_string(rate);
        // Synchronous: a cycle waits for every client, so a client that is
        // late on a busy machine delays its messages rather than losing them.
        std::vector<std::string> args = {"jackd", "-S", "-n", name_, "-d", "dummy", "-r", sampleRate, "-p", period};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The dummy driver reports every late cycle; the test has no use for it.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "jackd", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return;
        pid_ = pid;
        // Ready once a client can join; asking before its socket is there
        // would only fill the console with libjack's complaints.
        const std::string socket = "/dev/shm/jack_" + name_ + "_" + std::to_string(getuid()) + "_0";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (access(socket.c_str(), F_OK) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            jack_status_t status{};
            if (jack_client_t* probe = jack_client_open("probe", JackOptions(JackNoStartServer | JackServerName), &status,
                                                        name_.c_str())) {
                jack_client_close(probe);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    static int& serial() {
        static int n = 0;
        return n;
    }

    std::string name_;
    pid_t pid_ = -1;
};

// A JACK client with one MIDI input, as a synth listening to Lidophone
// would have: it keeps every message it receives, with when it arrived.
class MidiReader {
public:
    struct Event {
        std::string bytes;  // hex
        std::chrono::steady_clock::time_point at;
    };

    MidiReader(const std::string& server, const std::string& clientName = "reader") {
        jack_status_t status{};
        client_ = jack_client_open(clientName.c_str(), JackOptions(JackNoStartServer | JackServerName), &status,
                                   server.c_str());
        if (!client_) return;
        jack_set_process_callback(client_, &MidiReader::process, this);
        registerPort();
        jack_activate(client_);
    }
    ~MidiReader() {
        if (client_) jack_client_close(client_);
    }

    bool ok() const { return client_ != nullptr; }
    std::string portName() const { return port_.load() ? jack_port_name(port_.load()) : std::string(); }

    void registerPort() {
        if (!port_.load()) port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    }
    void unregisterPort() {
        jack_port_t* port = port_.exchange(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // out of the cycle that may hold it
        if (port) jack_port_unregister(client_, port);
    }

    // Connects an output port (a full name, or the first whose name holds
    // `part`) to this input; waits up to `timeoutMs` for it to appear.
    bool listenTo(const std::string& part, int timeoutMs = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            const char** ports = jack_get_ports(client_, part.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
            std::string source = ports && ports[0] ? ports[0] : "";
            if (ports) jack_free(ports);
            if (!source.empty()) {
                if (jack_connect(client_, source.c_str(), portName().c_str()) != 0) return false;
                // The server takes the connection into its graph between
                // cycles: a message sent before that would reach nobody.
                waitCycles(2);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    Messages messages() {
        std::lock_guard lock(mutex_);
        Messages m;
        for (const Event& e : events_) m.push_back(e.bytes);
        return m;
    }
    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    Messages take() {
        std::lock_guard lock(mutex_);
        Messages m;
        for (const Event& e : events_) m.push_back(e.bytes);
        events_.clear();
        return m;
    }
    // Waits until `count` messages have arrived, then a little longer for
    // any that should not.
    Messages waitFor(size_t count, int timeoutMs = 3000, int quietMs = 60) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(mutex_);
                if (events_.size() >= count) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(quietMs));
        return take();
    }

private:
    void waitCycles(uint64_t count) {
        const uint64_t target = cycles_.load() + count;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (cycles_.load() < target && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<MidiReader*>(arg);
        self->cycles_.fetch_add(1);
        jack_port_t* port = self->port_.load();
        if (!port) return 0;
        void* buffer = jack_port_get_buffer(port, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        if (count == 0) return 0;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(self->mutex_);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0) self->events_.push_back({hex(event.buffer, event.size), now});
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::atomic<jack_port_t*> port_{nullptr};
    std::atomic<uint64_t> cycles_{0};
    std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace lido::test
