#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/AccompanimentSynth.h"

namespace lido {

// Loads band synthesizers one after another on a thread of its own; the UI
// thread starts a load and polls it. A newer load makes the older ones moot.
class AccompanimentLoader {
public:
    class Job {
    public:
        bool finished() const { return finished_.load(std::memory_order_acquire); }
        const AccompanimentSynth::Loaded& result() const { return result_; }
        void abandon() { abandoned_.store(true, std::memory_order_relaxed); }
        bool abandoned() const { return abandoned_.load(std::memory_order_relaxed); }

    private:
        friend class AccompanimentLoader;
        std::string path_;
        std::vector<std::pair<int, int>> presets_;
        size_t parts_ = 0;
        float sampleRate_ = 48000;
        std::atomic<bool> finished_{false};
        std::atomic<bool> abandoned_{false};
        AccompanimentSynth::Loaded result_;
    };

    AccompanimentLoader();
    ~AccompanimentLoader();
    AccompanimentLoader(const AccompanimentLoader&) = delete;
    AccompanimentLoader& operator=(const AccompanimentLoader&) = delete;

    std::shared_ptr<Job> load(std::string soundFontPath, std::vector<std::pair<int, int>> presets, size_t parts,
                              float sampleRate);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace lido
