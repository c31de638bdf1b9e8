/*
 * Tests runOnLargeStackThread and LargeStackThread. A job runs on a new thread with the requested
 * stack size and name. The blocking helper returns only after the job has finished. start returns
 * while the job is still running, and join waits for it. A thread that cannot be created is
 * reported through the error string, and its job never runs.
 */
#include "host/LargeStackThread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace lido {
namespace {

// 8 MiB is 8388608 bytes; the stack check below accepts any stack at least this large, so a system
// that gives more still passes.
constexpr std::size_t kEightMiB = 8 * 1024 * 1024;

TEST(LargeStackThread, RunsTheJobOnItsOwnThreadWithTheStackAndNameAskedFor) {
    const pthread_t caller = pthread_self();
    bool ranElsewhere = false;
    std::size_t stack = 0;
    char name[16] = {};
    std::string error;
    const bool ok = runOnLargeStackThread(
        "build-context", kEightMiB,
        [&] {
            // Compared with the caller's id captured before the call, since pthread_self here
            // names the job's own thread.
            ranElsewhere = !pthread_equal(pthread_self(), caller);
            pthread_attr_t attr;
            // When pthread_getattr_np fails, stack stays 0 and the size check fails instead of
            // reading an unset attribute.
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstacksize(&attr, &stack);
                pthread_attr_destroy(&attr);
            }
            // Linux thread names hold at most 15 characters plus the terminator, hence the 16-byte
            // buffer; "build-context" fits.
            pthread_getname_np(pthread_self(), name, sizeof name);
        },
        &error);

    ASSERT_TRUE(ok) << error;
    // The job has finished when the call returns: its results are here.
    EXPECT_TRUE(ranElsewhere);
    EXPECT_GE(stack, kEightMiB);
    EXPECT_STREQ(name, "build-context");
}

TEST(LargeStackThread, TheCallerGoesOnWhileTheJobRunsAndJoinWaitsForIt) {
    std::atomic<bool> callerWent{false};
    std::atomic<bool> jobSawTheCaller{false};
    bool finished = false;
    std::string error;
    LargeStackThread thread;
    ASSERT_TRUE(thread.start(
        "build-context", kEightMiB,
        [&] {
            // Waits (up to 10 s) for the caller's own work to happen meanwhile.
            for (int i = 0; i < 10000 && !callerWent; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            jobSawTheCaller = callerWent.load();
            finished = true;
        },
        &error))
        << error;
    // Set only after start has returned, so the job seeing true proves the caller went on while
    // the job was still waiting.
    callerWent = true;
    thread.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(jobSawTheCaller);
    // A second join after the thread has finished must return at once rather than block.
    thread.join();  // nothing left to wait for
}

TEST(LargeStackThread, ReportsAThreadThatCannotBeCreated) {
    bool ran = false;
    std::string error;
    // No system can give a thread a stack of half the address space.
    const bool ok = runOnLargeStackThread("too-big", SIZE_MAX / 2, [&] { ran = true; }, &error);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(error.empty());

    LargeStackThread later;
    std::string laterError;
    EXPECT_FALSE(later.start("too-big", SIZE_MAX / 2, [&] { ran = true; }, &laterError));
    // join on a LargeStackThread whose start failed must also return, with nothing to wait for.
    later.join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(laterError.empty());
}

}  // namespace
}  // namespace lido
