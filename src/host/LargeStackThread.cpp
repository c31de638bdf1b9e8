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
    std::strncpy(name, start->name, sizeof name - 1);
    pthread_setname_np(pthread_self(), name);
#endif
    (*start->job)();
    return nullptr;
}

}  // namespace

bool runOnLargeStackThread(const char* name, std::size_t stackBytes, const std::function<void()>& job,
                           std::string* error) {
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        pthread_t thread;
        ThreadStart start{name, &job};
        rc = pthread_attr_setstacksize(&attr, stackBytes);
        if (rc == 0) rc = pthread_create(&thread, &attr, threadMain, &start);
        pthread_attr_destroy(&attr);
        // Joining a thread this function created cannot fail.
        if (rc == 0) pthread_join(thread, nullptr);
    }
    if (rc != 0 && error) *error = std::strerror(rc);
    return rc == 0;
}

}  // namespace lido
