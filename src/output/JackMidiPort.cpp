#include "output/JackMidiPort.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace lido {
namespace {

// libjack prints to stderr when a client looks for a server that is not
// running; looking once a second must stay quiet. Its other messages still
// reach the console.
thread_local bool quietJack = false;

void jackMessage(const char* text) {
    if (!quietJack) std::fprintf(stderr, "JACK: %s\n", text);
}

void installJackMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(jackMessage);
        jack_set_info_function(jackMessage);
    });
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Each message in the ring: its length in one byte, then its bytes.
constexpr size_t kLongestMessage = 3;

}  // namespace

JackMidiPort::JackMidiPort(std::string clientName, std::string portName)
    : clientName_(std::move(clientName)), portName_(std::move(portName)) {
    installJackMessages();
}

JackMidiPort::~JackMidiPort() {
    close();
    releaseClient();
}

bool JackMidiPort::connectServer() {
    if (client_ && serverGone_.load()) releaseClient();
    if (client_) return true;
    // Asking libjack for a server that is not there costs more than its
    // answer: it sets up its shared memory and metadata store, which then
    // stay in the process for good.
    if (!serverMayBeRunning()) return false;
    jack_status_t status{};
    quietJack = true;
    client_ = jack_client_open(clientName_.c_str(), JackNoStartServer, &status);
    quietJack = false;
    if (!client_) return false;
    ring_ = jack_ringbuffer_create(kRingBytes);
    serverGone_ = false;
    jack_set_process_callback(client_, &JackMidiPort::process, this);
    jack_on_shutdown(client_, &JackMidiPort::shutdown, this);
    if (!ring_ || jack_activate(client_) != 0) {
        releaseClient();
        return false;
    }
    return true;
}

bool JackMidiPort::serverMayBeRunning() {
    // A server open to every user names its socket differently; let libjack look.
    if (!environment("JACK_PROMISCUOUS_SERVER").empty()) return true;
    std::string server = environment("JACK_DEFAULT_SERVER");
    if (server.empty()) server = "default";
    const std::string uid = std::to_string(::getuid());
    if (exists("/dev/shm/jack_" + server + "_" + uid + "_0")) return true;  // JACK 2
    if (exists("/dev/shm/jack-" + uid + "/" + server)) return true;          // JACK 1
    // PipeWire's libjack, where installed, talks to the PipeWire daemon.
    if (!environment("PIPEWIRE_REMOTE").empty()) return true;
    std::string runtime = environment("PIPEWIRE_RUNTIME_DIR");
    if (runtime.empty()) runtime = environment("XDG_RUNTIME_DIR");
    return !runtime.empty() && exists(runtime + "/pipewire-0");
}

void JackMidiPort::releaseClient() {
    port_ = nullptr;
    if (client_) {
        // After a shutdown the client is closed all the same, to free it.
        jack_client_close(client_);
        client_ = nullptr;
    }
    if (ring_) {
        jack_ringbuffer_free(ring_);
        ring_ = nullptr;
    }
}

std::vector<std::string> JackMidiPort::destinations() const {
    std::vector<std::string> names;
    if (!client_ || serverGone_.load()) return names;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!ports) return names;
    for (size_t i = 0; ports[i]; ++i) names.emplace_back(ports[i]);
    jack_free(ports);
    return names;
}

bool JackMidiPort::hasDestination(const std::string& name) const {
    if (!client_ || serverGone_.load()) return false;
    jack_port_t* port = jack_port_by_name(client_, name.c_str());
    return port && (jack_port_flags(port) & JackPortIsInput);
}

bool JackMidiPort::open(const std::string& destination, std::string& error) {
    if (!connectServer()) {
        error = "no JACK server is running";
        return false;
    }
    if (!port_.load()) {
        jack_port_t* port = jack_port_register(client_, portName_.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!port) {
            error = "JACK refused the port " + portName_;
            return false;
        }
        port_ = port;
    }
    if (!destination.empty() && !reconnect(destination)) {
        error = "cannot connect to " + destination;
        close();
        return false;
    }
    return true;
}

std::string JackMidiPort::fullName() const {
    jack_port_t* port = port_.load();
    return port && client_ ? jack_port_name(port) : std::string();
}

bool JackMidiPort::reconnect(const std::string& destination) {
    jack_port_t* port = port_.load();
    if (!port || !client_ || serverGone_.load()) return false;
    if (jack_port_connected_to(port, destination.c_str())) return true;
    const int result = jack_connect(client_, jack_port_name(port), destination.c_str());
    // The server takes a new connection into its graph between cycles: a
    // message written in the cycle before would reach nobody.
    if (result == 0) waitCycles(2);
    return result == 0 || result == EEXIST;
}

void JackMidiPort::close() {
    jack_port_t* port = port_.load();
    if (!port) return;
    drain();
    if (client_ && !serverGone_.load()) {
        // JACK keeps an output's buffer as it was last written: the port
        // stays registered, and cleared each cycle, until a cycle has passed
        // with nothing in it, or a listener would hear the last cycle again.
        muted_ = true;
        waitCycles(2);
        port_ = nullptr;
        waitCycles(1);  // the cycle that may have held the port is over
        jack_port_unregister(client_, port);
    }
    port_ = nullptr;
    muted_ = false;
    if (ring_) jack_ringbuffer_reset(ring_);
}

void JackMidiPort::waitCycles(uint64_t count) {
    const uint64_t seen = cycles_.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (cycles_.load() < seen + count && !serverGone_.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

bool JackMidiPort::send(const uint8_t* bytes, size_t size) {
    if (!port_.load() || !ring_ || serverGone_.load() || size == 0 || size > kLongestMessage) return false;
    uint8_t record[1 + kLongestMessage];
    record[0] = static_cast<uint8_t>(size);
    std::memcpy(record + 1, bytes, size);
    if (jack_ringbuffer_write_space(ring_) < 1 + size) {
        ++dropped_;
        return false;
    }
    // One write, so the process thread sees the whole record or none of it.
    jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(record), 1 + size);
    return true;
}

bool JackMidiPort::drain(int timeoutMs) {
    if (!ring_ || !client_ || serverGone_.load()) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (jack_ringbuffer_read_space(ring_) > 0) {
        if (serverGone_.load() || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

int JackMidiPort::process(uint32_t frames, void* arg) {
    auto* self = static_cast<JackMidiPort*>(arg);
    jack_port_t* port = self->port_.load();
    if (port) {
        void* buffer = jack_port_get_buffer(port, frames);
        jack_midi_clear_buffer(buffer);
        uint8_t record[1 + kLongestMessage];
        while (!self->muted_.load() && self->ring_ && jack_ringbuffer_read_space(self->ring_) >= 1) {
            jack_ringbuffer_peek(self->ring_, reinterpret_cast<char*>(record), 1);
            const size_t size = record[0];
            // Only `send` writes here, whole records of 1 to 3 bytes. What
            // does not fit into this cycle's buffer waits for the next.
            if (size == 0 || size > kLongestMessage || jack_ringbuffer_read_space(self->ring_) < 1 + size ||
                jack_midi_max_event_size(buffer) < size)
                break;
            jack_ringbuffer_read(self->ring_, reinterpret_cast<char*>(record), 1 + size);
            // All at the cycle's first frame, in the order they were sent.
            jack_midi_event_write(buffer, 0, record + 1, size);
        }
    }
    self->cycles_.fetch_add(1);
    return 0;
}

void JackMidiPort::shutdown(void* arg) { static_cast<JackMidiPort*>(arg)->serverGone_ = true; }

}  // namespace lido
