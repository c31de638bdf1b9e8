#pragma once

#include <cstdint>

namespace lido {

// Small seedable uniform generator (xorshift64*) for noise that only has to
// sound random: reverb impulses, humanised timing.
class Random {
public:
    explicit Random(uint64_t seed = 0x9E3779B97F4A7C15ull) { reseed(seed); }

    void reseed(uint64_t seed) {
        // splitmix64 spreads any seed, 0 included, over the state.
        uint64_t z = seed + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        state_ = (z ^ (z >> 31)) | 1;
    }

    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }

    // Uniform in [0, 1), on a 2^-24 grid so it is exact as a float.
    float unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
    // Uniform in [-1, 1).
    float bipolar() { return 2.0f * unit() - 1.0f; }

private:
    uint64_t state_ = 1;
};

}  // namespace lido
