#pragma once

#include <cstddef>

namespace wa {

constexpr size_t kRenderQuantum = 128;
constexpr int kMaxChannels = 8;

enum class ChannelCountMode { Max, ClampedMax, Explicit };
enum class ChannelInterpretation { Speakers, Discrete };

// One render quantum of up to kMaxChannels planes. Storage is fixed so that
// changing the channel count on the render thread never allocates.
struct AudioBus {
    int channels = 1;
    bool silent = true;
    alignas(64) float data[kMaxChannels][kRenderQuantum];

    float* channel(int c) { return data[c]; }
    const float* channel(int c) const { return data[c]; }

    void setChannels(int n) { channels = n; }
    void zero();                       // all planes to 0, marks silent
    // Silent with `n` channels; the planes of a silent bus always hold zeros,
    // so this writes memory only when the bus was not silent already.
    void silence(int n);
    void copyFrom(const AudioBus& src);

    // Adds src into this bus, up- or down-mixed to this bus's channel count.
    void sumFrom(const AudioBus& src, ChannelInterpretation interpretation);
    // Adds up to kSumAtOnce sounding buses of this bus's channel count in one
    // pass over it, in their order (the same sums, rounding for rounding, as
    // adding them one by one), so that a mix of many sources reads and writes
    // its own planes once per few sources rather than once per source.
    static constexpr int kSumAtOnce = 4;
    // A sounding mono bus becomes `n` channels holding what adding its plane
    // to a silent bus of n channels would give (sumFrom's up-mix).
    void widenMono(int n, ChannelInterpretation interpretation);
    void sumSameLayout(const AudioBus* const* sources, int count);
};

// One plane, for what is always mono (a parameter's audio-rate input): an
// eighth of an AudioBus, so that a node's parameters stay close together.
struct MonoBus {
    bool silent = true;
    alignas(64) float data[kRenderQuantum];

    void zero();
    // Adds src into the plane, down-mixed to mono.
    void sumFrom(const AudioBus& src, ChannelInterpretation interpretation);
};

}  // namespace wa
