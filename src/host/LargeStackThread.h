#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace lido {

// Runs job on a new thread with the given stack size and name, and waits
// for it to finish. Returns false, with the reason in *error, when the
// thread cannot be created; job has then not run.
bool runOnLargeStackThread(const char* name, std::size_t stackBytes, const std::function<void()>& job,
                           std::string* error);

}  // namespace lido
