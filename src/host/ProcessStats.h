#pragma once

namespace lido {

// Milliseconds since this process was started by the system (Linux: its
// start time in /proc/self/stat against the boot clock, in clock ticks, so
// 10 ms steps). Negative when unknown.
double msSinceProcessStart();

// Minor and major page faults of one thread of this process so far
// (/proc/self/task/TID/stat); -1 when unknown.
long threadPageFaults(long tid);

// Resident memory in MiB (VmRSS of /proc/self/status). Negative when
// unknown.
double residentMemoryMb();

// Time the hypervisor ran something else while this machine's processors
// had work (the steal column of /proc/stat), summed over processors, in
// milliseconds since boot. Negative when unknown.
double hostStealMs();

}  // namespace lido
