// The thread that renders on the null device, and the libraries features
// open when first used.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "webaudio/AudioContext.h"
#include "webaudio/SystemLibrary.h"

namespace {

// Whether a thread of this process may run at real-time priority.
bool realtimeAllowed() {
    bool allowed = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return allowed;
}

// Memory this process has locked, in kB (VmLck).
long lockedKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// It runs ahead of ordinary threads where the system allows it and says
// whether it does, measures how late it wakes for each block, and has its
// stack in memory, locked where the limits allow.
TEST(RenderThread, RunsAtRealTimePriorityWhereAllowedAndMeasuresItsWakeUps) {
    const bool allowed = realtimeAllowed();
    const long lockedBefore = lockedKb();
    wa::AudioContextOptions options;
    options.nullDevice = true;
    auto ctx = wa::AudioContext::create(options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ctx->renderedQuanta() < 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(ctx->renderedQuanta(), 200u);

    EXPECT_EQ(ctx->rendersAtRealtimePriority(), allowed);
    EXPECT_GT(ctx->renderThreadId(), 0);
    EXPECT_NE(ctx->renderThreadId(), static_cast<long>(syscall(SYS_gettid)));
    // One wake-up a block of two quanta.
    EXPECT_GE(ctx->takeWakeLateness().total(), 90u);

    rlimit limit{};
    getrlimit(RLIMIT_MEMLOCK, &limit);
    if (geteuid() == 0 || limit.rlim_cur >= 1024 * 1024) {
        EXPECT_GE(lockedKb() - lockedBefore, 256);
    }
}

TEST(SystemLibraries, OpenByNameAndResolveWhatTheyHave) {
    using Cos = double (*)(double);
    {
        wa::SystemLibraries maths({"libm.so.6"});
        std::string why;
        ASSERT_TRUE(maths.open(&why)) << why;
        Cos cosine = nullptr;
        ASSERT_TRUE(maths.resolve("cos", cosine, &why)) << why;
        EXPECT_EQ(cosine(0.0), 1.0);
        Cos missing = nullptr;
        EXPECT_FALSE(maths.resolve("lidophone_has_no_such_function", missing, &why));
        EXPECT_EQ(missing, nullptr);
        EXPECT_NE(why.find("lidophone_has_no_such_function"), std::string::npos) << why;
    }
    {
        wa::SystemLibraries absent({"libm.so.6", "liblidophone-absent.so.1"});
        std::string why;
        EXPECT_FALSE(absent.open(&why));
        EXPECT_NE(why.find("liblidophone-absent.so.1"), std::string::npos) << why;
        EXPECT_EQ(absent.find("cos"), nullptr);  // nothing half-open
    }
}

}  // namespace
