#include "webaudio/RealtimeThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace wa {

namespace {

// Above every ordinary thread, well below the priorities sound servers and
// JACK give their own threads (which are the ones that must not be kept
// waiting by ours).
constexpr int kWantedPriority = 10;

// A frame of `bytes` written through, so its pages are faulted in now; the
// compiler may not drop the writes.
__attribute__((noinline)) void touchFrame(std::size_t bytes)
{
    auto* frame = static_cast<volatile unsigned char*>(__builtin_alloca(bytes));
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t i = 0; i < bytes; i += page)
        frame[i] = 0;
    frame[bytes - 1] = 0;
}

}  // namespace

bool requestRealtimePriority()
{
    if (runsAtRealtimePriority())
        return true;
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    const int highest = sched_get_priority_max(SCHED_FIFO);
    if (lowest < 0 || highest < lowest)
        return false;
    sched_param param{};
    param.sched_priority = std::clamp(kWantedPriority, lowest, highest);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return true;
    // The user may be allowed a lower ceiling (RLIMIT_RTPRIO) than we asked.
    param.sched_priority = lowest;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

bool runsAtRealtimePriority()
{
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return false;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

void prefaultStack(std::size_t bytes)
{
    if (bytes == 0)
        return;
    touchFrame(bytes);
    // The range just touched lies below this frame.
    unsigned char here = 0;
    const auto top = reinterpret_cast<std::uintptr_t>(&here);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (top - bytes) & ~(page - 1);
    const std::uintptr_t end = (top + page - 1) & ~(page - 1);
    // Refused beyond RLIMIT_MEMLOCK; the pages are resident anyway.
    mlock(reinterpret_cast<void*>(begin), end - begin);
}

}  // namespace wa
