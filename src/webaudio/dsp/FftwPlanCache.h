#pragma once

#include <mutex>

typedef struct fftwf_plan_s* fftwf_plan;

namespace wa {

// The FFTW planner is not thread-safe: every plan creation or destruction in
// the process must hold this mutex. Executing a plan needs no lock.
std::mutex& fftwPlannerMutex();

// A shared, never-destroyed plan for `count` in-place single-precision
// complex transforms of `size` points, element i of transform t at complex
// offset t * distance + i * stride. `sign` is -1 (forward) or +1 (inverse,
// unnormalised). Made on the first request for that shape (control thread
// only); later requests return the same plan. Run it with fftwf_execute_dft
// on any array aligned to 64 bytes (AlignedFloats) at a 64-byte offset.
fftwf_plan complexFftPlan(int size, int count, int stride, int distance, int sign);

}  // namespace wa
