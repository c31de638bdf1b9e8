#pragma once

#include <functional>
#include <optional>
#include <set>

#include "input/PhysicalKey.h"
#include "time/Scheduler.h"

namespace lido {

// Tells the presses and releases a player makes from the ones a held key's
// auto-repeat makes, whatever the platform reports.
//
// A press of a physical key that is already down is a repeat (X11 with
// detectable auto-repeat sends nothing but presses while a key is held).
// Where the window system sends every repeat as a release and a press with
// one time stamp, and may report that release as real (X11 decides by
// peeking at its queue, which races with the socket), releases can be paired:
// a release then waits until the next key event; a press of the same key
// with the same time stamp makes both a repeat, anything else, or a short
// quiet, makes the release real.
class KeyRepeatFilter {
public:
    using ReleaseHandler = std::function<void(const PhysicalKey& key)>;

    // How long a release waits for its press. The two arrive together from
    // the window system, so a press that matters is never this late.
    static constexpr double kPairWindowMs = 15;

    KeyRepeatFilter(Scheduler& scheduler, ReleaseHandler realRelease);
    ~KeyRepeatFilter();
    KeyRepeatFilter(const KeyRepeatFilter&) = delete;
    KeyRepeatFilter& operator=(const KeyRepeatFilter&) = delete;

    void setPairReleases(bool on) { pairReleases_ = on; }
    bool pairsReleases() const { return pairReleases_; }

    // Whether the press is a repeat. A release still waiting is settled
    // first, through the release handler.
    bool press(const PhysicalKey& key);
    // A real release reaches the handler now, or once it is known not to be
    // half of a repeat; a repeat's release never does.
    void release(const PhysicalKey& key);
    // Settles a waiting release now.
    void settle();
    // The window lost the keyboard: releases made meanwhile will not come.
    void forgetHeldKeys();

private:
    Scheduler& scheduler_;
    ReleaseHandler realRelease_;
    std::set<quint32> held_;
    std::optional<PhysicalKey> waiting_;
    Scheduler::TimerId timer_ = 0;
    bool pairReleases_ = false;
};

}  // namespace lido
