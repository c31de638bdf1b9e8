#pragma once

#include <QObject>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace lido {

// Carries MIDI messages from the backend's thread to the UI thread. `post`
// may be called from any thread; the messages reach the handler on the
// thread that created the inbox, in arrival order, through one queued call
// per batch, each with its age: the milliseconds since it arrived. Messages longer than three bytes (system exclusive and the
// like) are not carried: nothing here acts on them. Whoever posts must stop
// before the inbox is destroyed.
class MidiInbox {
public:
    using Handler = std::function<void(const uint8_t* bytes, size_t size, double ageMs)>;

    // Beyond this many undelivered messages, new ones are dropped (a flood
    // the UI thread cannot keep up with).
    static constexpr size_t kCapacity = 4096;

    explicit MidiInbox(Handler handler);

    void post(const uint8_t* bytes, size_t size);
    // Delivers everything queued so far; runs by itself after a post.
    void drain();

private:
    struct Message {
        std::array<uint8_t, 3> bytes{};
        size_t size = 0;
        std::chrono::steady_clock::time_point arrived;
    };

    Handler handler_;
    std::mutex mutex_;
    std::vector<Message> queue_;
    size_t dropped_ = 0;
    bool drainPosted_ = false;
    QObject context_;  // queued drains run on its thread and die with it
};

}  // namespace lido
