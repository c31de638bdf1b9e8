#pragma once

#include <cstdint>

namespace wa {

// dst[k] = s0 + frac[k] * (s1 - s0) with s0 = data[base[k]] and
// s1 = data[base[k] + 1], for k in [0, count): linear interpolation between
// neighbouring samples at precomputed positions. Each pair is fetched as one
// 8-byte load, four frames at a time; the result is the same as the plain
// per-frame expression.
void readLinear(const float* data, const int32_t* base, const float* frac, float* dst, int count);

}  // namespace wa
