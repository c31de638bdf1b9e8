#pragma once

#include <cstdint>

namespace wa {

// What every node knows about the quantum being rendered.
struct RenderQuantum {
    int64_t frame = 0;       // first frame of the quantum
    uint64_t index = 0;      // quantum counter
    double sampleRate = 48000;
    double time() const { return static_cast<double>(frame) / sampleRate; }
};

// True on the thread that is rendering audio (set by the contexts).
bool isRenderThread();
void setRenderThread(bool on);

}  // namespace wa
