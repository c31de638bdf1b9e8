#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <jack/ringbuffer.h>
#include <jack/types.h>

namespace lido {

// One MIDI output port of this program on a JACK server: a client of its
// own, one port, and the messages handed from the calling thread to JACK's
// process thread through a lock-free ring. The client connects only to a
// server that already runs (it never starts one) and notices the server
// going away. All calls come from one thread; the process thread only
// reads the ring.
//
// (RtMidi's JACK output is not used: it leaks two ring buffers each time it
// looks for a server that is not there, and it never notices a server that
// has gone.)
class JackMidiPort {
public:
    // Messages waiting for the next cycles beyond this many bytes are dropped.
    static constexpr size_t kRingBytes = 64 * 1024;

    // `clientName` is what other programs see (JACK makes it unique when
    // another client has it); `portName` is the port's own name.
    JackMidiPort(std::string clientName, std::string portName);
    ~JackMidiPort();
    JackMidiPort(const JackMidiPort&) = delete;
    JackMidiPort& operator=(const JackMidiPort&) = delete;

    // Connects to the server named by JACK_DEFAULT_SERVER (or the default
    // one) when it runs and this is not connected yet; says nothing when
    // there is none. True while connected. A server that went away is let
    // go here, and looked for again.
    bool connectServer();
    bool connectedToServer() const { return client_ != nullptr; }

    // Whether a JACK server may be running for this user: the socket of a
    // JACK 2 server (JACK_DEFAULT_SERVER, or "default"), the folder of a
    // JACK 1 server, or a PipeWire daemon. A stat of a few paths, cheap
    // enough to ask every second; libjack itself is asked only when true.
    static bool serverMayBeRunning();

    // MIDI inputs of other clients, by full name ("client:port").
    std::vector<std::string> destinations() const;
    bool hasDestination(const std::string& name) const;

    // Registers the port; with a destination, connects it there. False,
    // with the reason, when there is no server or JACK refuses.
    bool open(const std::string& destination, std::string& error);
    bool isOpen() const { return port_.load() != nullptr; }
    // The port's full name ("Lidophone:Lidophone"); empty when closed.
    std::string fullName() const;
    // Connects the open port to the destination again (after it came back).
    bool reconnect(const std::string& destination);
    // Waits (at most 200 ms) until what was sent has left, then removes the port.
    void close();

    // Hands one message to the next cycle; false when it cannot (closed,
    // or the ring is full).
    bool send(const uint8_t* bytes, size_t size);
    // Waits until every message sent has been written into a cycle (at
    // most `timeoutMs`); false on time-out.
    bool drain(int timeoutMs = 200);
    uint64_t dropped() const { return dropped_; }

private:
    static int process(uint32_t frames, void* self);
    static void shutdown(void* self);
    void releaseClient();
    // Waits (at most 100 ms) for that many process cycles to pass.
    void waitCycles(uint64_t count);

    std::string clientName_;
    std::string portName_;
    jack_client_t* client_ = nullptr;
    std::atomic<jack_port_t*> port_{nullptr};
    jack_ringbuffer_t* ring_ = nullptr;
    std::atomic<bool> serverGone_{false};
    std::atomic<bool> muted_{false};  // closing: the port only clears its buffer
    std::atomic<uint64_t> cycles_{0};
    uint64_t dropped_ = 0;
};

}  // namespace lido
