/*
 * Mixes fixed-size render quanta between buses. sumFrom skips a silent source, copies into a
 * silent destination of the same width, adds plane by plane when widths match, and otherwise uses
 * speakerMix's speaker tables or the discrete rule. sumSameLayout adds up to four same-width buses
 * in one pass, and widenMono gives sumFrom's mono up-mix in place. The silent flag lets zero,
 * silence and copyFrom skip memory work, and it relies on silent planes holding zeros.
 */
#include "webaudio/AudioBus.h"

#include <cmath>
#include <cstring>

namespace wa {
namespace {

constexpr size_t N = kRenderQuantum;
constexpr float kSqrtHalf = 0.70710678118654752f;

inline void add(float* dst, const float* src) {
    for (size_t i = 0; i < N; ++i) dst[i] += src[i];
}
inline void addScaled(float* dst, const float* src, float k) {
    for (size_t i = 0; i < N; ++i) dst[i] += k * src[i];
}

// Speaker layouts: 1 mono, 2 L R, 4 L R SL SR, 6 L R C LFE SL SR.
bool mixToMono(float* d, const AudioBus& src) {
    auto s = [&](int c) { return src.channel(c); };
    // Layouts with no mono rule give false and leave d untouched, so the caller can fall back to
    // another rule.
    switch (src.channels) {
    case 2:
        addScaled(d, s(0), 0.5f); addScaled(d, s(1), 0.5f);
        return true;
    case 4:
        for (int c = 0; c < 4; ++c) addScaled(d, s(c), 0.25f);
        return true;
    // For six channels: mono = 0.707·(L+R) + C + 0.5·(SL+SR); the LFE plane (channel 3) is
    // dropped.
    case 6:
        addScaled(d, s(0), kSqrtHalf); addScaled(d, s(1), kSqrtHalf);
        add(d, s(2));
        addScaled(d, s(4), 0.5f); addScaled(d, s(5), 0.5f);
        return true;
    default:
        return false;
    }
}

bool speakerMix(AudioBus& dst, const AudioBus& src) {
    const int in = src.channels, out = dst.channels;
    auto d = [&](int c) { return dst.channel(c); };
    auto s = [&](int c) { return src.channel(c); };
    // Up-mixes from mono put the source in left and right for two or four outputs, and only in the
    // centre for six.
    if (in == 1 && out == 2) { add(d(0), s(0)); add(d(1), s(0)); return true; }
    if (in == 1 && out == 4) { add(d(0), s(0)); add(d(1), s(0)); return true; }
    if (in == 1 && out == 6) { add(d(2), s(0)); return true; }
    if (in == 2 && out == 4) { add(d(0), s(0)); add(d(1), s(1)); return true; }
    if (in == 2 && out == 6) { add(d(0), s(0)); add(d(1), s(1)); return true; }
    if (in == 4 && out == 6) {
        add(d(0), s(0)); add(d(1), s(1)); add(d(4), s(2)); add(d(5), s(3));
        return true;
    }
    // Any source going down to one channel uses mixToMono, which also returns false for layouts it
    // does not know.
    if (out == 1) return mixToMono(d(0), src);
    if (in == 4 && out == 2) {
        addScaled(d(0), s(0), 0.5f); addScaled(d(0), s(2), 0.5f);
        addScaled(d(1), s(1), 0.5f); addScaled(d(1), s(3), 0.5f);
        return true;
    }
    // Six to two: each side keeps its front channel and adds 0.707 of the centre and of its own
    // surround; the LFE is dropped.
    if (in == 6 && out == 2) {
        add(d(0), s(0)); addScaled(d(0), s(2), kSqrtHalf); addScaled(d(0), s(4), kSqrtHalf);
        add(d(1), s(1)); addScaled(d(1), s(2), kSqrtHalf); addScaled(d(1), s(5), kSqrtHalf);
        return true;
    }
    if (in == 6 && out == 4) {
        add(d(0), s(0)); addScaled(d(0), s(2), kSqrtHalf);
        add(d(1), s(1)); addScaled(d(1), s(2), kSqrtHalf);
        add(d(2), s(4)); add(d(3), s(5));
        return true;
    }
    return false;
}

// d = (d + s0) + s1 ... or, for a fresh plane, (s0 + s1) + s2 ...
template <int K, bool Fresh>
void sumPlanes(float* d, const float* const* s) {
    for (size_t i = 0; i < N; ++i) {
        float a = Fresh ? s[0][i] : d[i] + s[0][i];
        for (int k = 1; k < K; ++k) a += s[k][i];
        d[i] = a;
    }
}

template <bool Fresh>
void sumPlanes(float* d, const float* const* s, int count) {
    switch (count) {
    case 1: sumPlanes<1, Fresh>(d, s); break;
    case 2: sumPlanes<2, Fresh>(d, s); break;
    case 3: sumPlanes<3, Fresh>(d, s); break;
    // Any count above three takes the four-source path, which reads exactly four planes.
    default: sumPlanes<4, Fresh>(d, s); break;
    }
}

}  // namespace

void AudioBus::sumSameLayout(const AudioBus* const* sources, int count) {
    static_assert(kSumAtOnce == 4);
    if (count <= 0) return;
    for (int c = 0; c < channels; ++c) {
        // planes holds kSumAtOnce pointers, so count must not exceed four.
        const float* planes[kSumAtOnce];
        for (int k = 0; k < count; ++k) planes[k] = sources[k]->channel(c);
        if (silent) sumPlanes<true>(channel(c), planes, count);
        else sumPlanes<false>(channel(c), planes, count);
    }
    silent = false;
}

void AudioBus::widenMono(int n, ChannelInterpretation interpretation) {
    channels = n;
    // The other planes are cleared first, so a discrete up-mix leaves only plane 0 sounding.
    for (int c = 1; c < n; ++c) std::memset(data[c], 0, sizeof(float) * N);
    if (interpretation != ChannelInterpretation::Speakers) return;
    if (n == 2 || n == 4) {
        std::memcpy(data[1], data[0], sizeof(float) * N);
    } else if (n == 6) {  // mono is the centre
        std::memcpy(data[2], data[0], sizeof(float) * N);
        std::memset(data[0], 0, sizeof(float) * N);
    }
}

void AudioBus::zero() {
    // Clears only the planes of the current channel count; planes above it may hold old samples,
    // which is why silence zeroes again when it widens.
    std::memset(data, 0, sizeof(float) * N * static_cast<size_t>(channels));
    silent = true;
}

void AudioBus::silence(int n) {
    // Keeping or narrowing the width of a silent bus needs no writes. Example: silent with 6
    // channels, silence(2) just sets channels to 2.
    if (silent && n <= channels) {
        channels = n;
        return;
    }
    channels = n;
    zero();
}

void AudioBus::copyFrom(const AudioBus& src) {
    channels = src.channels;
    silent = src.silent;
    // A silent source copies no samples; zero() clears this bus's planes so that silent still
    // means zeros.
    if (silent) zero();
    else std::memcpy(data, src.data, sizeof(float) * N * static_cast<size_t>(channels));
}

void AudioBus::sumFrom(const AudioBus& src, ChannelInterpretation interpretation) {
    if (src.silent) return;
    if (silent && src.channels == channels) {
        std::memcpy(data, src.data, sizeof(float) * N * static_cast<size_t>(channels));
        silent = false;
        return;
    }
    silent = false;
    if (src.channels == channels) {
        for (int c = 0; c < channels; ++c) add(channel(c), src.channel(c));
        return;
    }
    // speakerMix returns false for layout pairs it has no table for; those fall through to the
    // discrete rule below.
    if (interpretation == ChannelInterpretation::Speakers && speakerMix(*this, src)) return;
    // Discrete rules (and speaker layouts without a defined mix): matching
    // channels are summed, extra input channels dropped, missing ones left silent.
    const int n = src.channels < channels ? src.channels : channels;
    for (int c = 0; c < n; ++c) add(channel(c), src.channel(c));
}

void MonoBus::zero() {
    std::memset(data, 0, sizeof(data));
    silent = true;
}

void MonoBus::sumFrom(const AudioBus& src, ChannelInterpretation interpretation) {
    if (src.silent) return;
    silent = false;
    // Mono sources, discrete interpretation and layouts mixToMono does not handle all add channel
    // 0 alone; otherwise mixToMono has already added into the plane.
    if (src.channels == 1 || interpretation == ChannelInterpretation::Discrete || !mixToMono(data, src))
        add(data, src.channel(0));  // discrete: only the first channel has a match
}

}  // namespace wa
