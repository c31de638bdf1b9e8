#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace lido {

// Runs job on a new thread with the given stack size and name, and waits
// for it to finish. Returns false, with the reason in *error, when the
// thread cannot be created; job has then not run.
bool runOnLargeStackThread(const char* name, std::size_t stackBytes, const std::function<void()>& job,
                           std::string* error);

// The same thread, waited for later: the caller goes on with its own work
// while the job runs, and join() (or the destructor) waits for the job.
class LargeStackThread {
public:
    LargeStackThread();
    ~LargeStackThread();
    LargeStackThread(const LargeStackThread&) = delete;
    LargeStackThread& operator=(const LargeStackThread&) = delete;

    // False, with the reason in *error, when the thread cannot be created;
    // job has then not run.
    bool start(const char* name, std::size_t stackBytes, std::function<void()> job, std::string* error);
    // Waits for the job; does nothing if none is running.
    void join();

private:
    struct Running;
    std::unique_ptr<Running> running_;
};

}  // namespace lido
