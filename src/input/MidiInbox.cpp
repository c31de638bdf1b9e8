/*
 * Moves small MIDI messages from any thread to the thread that owns context_: post copies each one
 * into queue_ under the mutex and queues a drain only when none is pending, and drain takes the
 * whole queue and runs the handler outside the lock.
 */
#include "input/MidiInbox.h"

#include <QMetaObject>
#include <QtGlobal>

#include <algorithm>

namespace lido {

MidiInbox::MidiInbox(Handler handler) : handler_(std::move(handler)) {}

void MidiInbox::post(const uint8_t* bytes, size_t size) {
    Message message;
    // Null, empty and longer-than-three-byte messages are dropped silently, without counting in
    // dropped_.
    if (!bytes || size == 0 || size > message.bytes.size()) return;
    std::copy_n(bytes, size, message.bytes.begin());
    message.size = size;
    message.arrived = std::chrono::steady_clock::now();
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kCapacity) {
            ++dropped_;
            return;
        }
        queue_.push_back(message);
        wake = !drainPosted_;
        drainPosted_ = true;
    }
    if (wake) QMetaObject::invokeMethod(&context_, [this] { drain(); }, Qt::QueuedConnection);
}

void MidiInbox::drain() {
    std::vector<Message> batch;
    size_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
        std::swap(dropped, dropped_);
        // Cleared before the batch is handled, so a post made while the handler runs queues a
        // fresh drain.
        drainPosted_ = false;
    }
    if (dropped) qWarning("MIDI: %zu messages arrived faster than they could be played and were dropped", dropped);
    const auto now = std::chrono::steady_clock::now();
    for (const Message& m : batch)
        handler_(m.bytes.data(), m.size, std::chrono::duration<double, std::milli>(now - m.arrived).count());
}

}  // namespace lido
