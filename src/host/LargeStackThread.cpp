/*
 * Runs a job on a POSIX thread created with a chosen stack size and name. start joins any earlier
 * thread first, then keeps the job and its start record in one heap Running block that stays put
 * while the new thread reads it. join and the destructor wait for the thread to end.
 * runOnLargeStackThread runs one job and waits for it.
 */
#include "host/LargeStackThread.h"

#include <pthread.h>

#include <cstring>

namespace lido {

namespace {

struct ThreadStart {
    const char* name;
    const std::function<void()>* job;
};

void* threadMain(void* arg) {
    auto* start = static_cast<ThreadStart*>(arg);
#ifdef __linux__
    // Linux limits thread names to 15 characters.
    char name[16] = {};
    // A zero-filled buffer and copying at most 15 bytes keep the name terminated; longer names are
    // cut to their first 15 characters.
    std::strncpy(name, start->name, sizeof name - 1);
    pthread_setname_np(pthread_self(), name);
#endif
    (*start->job)();
    return nullptr;
}

}  // namespace

struct LargeStackThread::Running {
    std::function<void()> job;
    ThreadStart start;
    pthread_t thread;
};

LargeStackThread::LargeStackThread() = default;

LargeStackThread::~LargeStackThread() { join(); }

bool LargeStackThread::start(const char* name, std::size_t stackBytes, std::function<void()> job,
                             std::string* error) {
    join();
    auto running = std::make_unique<Running>();
    running->job = std::move(job);
    // The start record points at the job in the same heap block, which keeps its address when
    // running_ takes ownership.
    running->start = ThreadStart{name, &running->job};
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        rc = pthread_attr_setstacksize(&attr, stackBytes);
        if (rc == 0) rc = pthread_create(&running->thread, &attr, threadMain, &running->start);
        pthread_attr_destroy(&attr);
    }
    if (rc != 0) {
        // pthread calls return the error number instead of setting errno, so rc itself goes to
        // strerror.
        if (error) *error = std::strerror(rc);
        return false;
    }
    running_ = std::move(running);
    return true;
}

void LargeStackThread::join() {
    if (!running_) return;
    // Joining a thread this object created cannot fail.
    pthread_join(running_->thread, nullptr);
    running_.reset();
}

bool runOnLargeStackThread(const char* name, std::size_t stackBytes, const std::function<void()>& job,
                           std::string* error) {
    LargeStackThread thread;
    if (!thread.start(name, stackBytes, job, error)) return false;
    thread.join();
    return true;
}

}  // namespace lido
