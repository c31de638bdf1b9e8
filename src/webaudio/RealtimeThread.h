#pragma once

#include <cstddef>

namespace wa {

// What a thread that renders audio does before its first block, so that it
// is not the one kept waiting: the scheduler runs it ahead of every ordinary
// thread, and the kernel does not stop it to find memory for its stack.

// Asks for real-time scheduling (SCHED_FIFO) for the calling thread, at a low
// real-time priority: ahead of ordinary threads, behind the sound server's.
// True when the thread now runs at real-time priority. A system may refuse
// (no rtprio allowance for the user); the thread then runs as it was.
bool requestRealtimePriority();

// Whether the calling thread runs at real-time priority (SCHED_FIFO or
// SCHED_RR).
bool runsAtRealtimePriority();

// Touches the next `bytes` of the calling thread's stack below the caller's
// frame and locks them in memory where the system allows it, so a deep call
// later finds its pages resident.
void prefaultStack(std::size_t bytes = 256 * 1024);

}  // namespace wa
