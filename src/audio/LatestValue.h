#pragma once

#include <atomic>
#include <cstdint>

namespace lido {

// A value written now and then by one thread and read by another that must
// never wait: three slots, the writer filling one and swapping it into the
// middle, the reader swapping the middle out when it holds something newer.
// The reader always gets the latest complete value; neither side blocks.
template <class T>
class LatestValue {
public:
    explicit LatestValue(const T& initial = T{}) {
        for (T& slot : slots_) slot = initial;
    }

    // Writer thread.
    void write(const T& value) {
        slots_[back_] = value;
        back_ = middle_.exchange(uint8_t(back_ | kFresh), std::memory_order_acq_rel) & kIndex;
    }

    // Reader thread: the latest value written.
    const T& read() {
        if (middle_.load(std::memory_order_relaxed) & kFresh)
            front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        return slots_[front_];
    }

private:
    static constexpr uint8_t kFresh = 4;
    static constexpr uint8_t kIndex = 3;
    T slots_[3];
    uint8_t back_ = 0;               // writer's
    std::atomic<uint8_t> middle_{1};
    uint8_t front_ = 2;              // reader's
};

}  // namespace lido
