/*
 * Picks the kernel set the engine runs. The first call to vectorKernels() or forceSimdLevel()
 * chooses it from the processor, unless the environment asks for SSE2, and keeps it in an atomic
 * pointer that forceSimdLevel() can swap later.
 */
#include "webaudio/dsp/VectorKernels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace wa {

namespace {

const VectorKernels* chooseAtStart()
{
    const char* forced = std::getenv("LIDOPHONE_SIMD");
    if (forced && std::strcmp(forced, "sse2") == 0)
        return &detail::kSse2Kernels;
    return processorHasAvx2() ? &detail::kAvx2Kernels : &detail::kSse2Kernels;
}

std::atomic<const VectorKernels*>& active()
{
    static std::atomic<const VectorKernels*> kernels{chooseAtStart()};
    return kernels;
}

}  // namespace

bool processorHasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        // Both are required because the AVX2 set uses fused multiply-adds.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
}

const VectorKernels& vectorKernels() { return *active().load(std::memory_order_relaxed); }

const VectorKernels& vectorKernels(SimdLevel level)
{
    // Asking for Avx2 on a processor without it gets SSE2.
    if (level == SimdLevel::Avx2 && processorHasAvx2())
        return detail::kAvx2Kernels;
    return detail::kSse2Kernels;
}

void forceSimdLevel(SimdLevel level) { active().store(&vectorKernels(level), std::memory_order_relaxed); }

}  // namespace wa
