/*
 * Loads band synthesizers on one worker thread. `load` queues a Job shared with the caller, who
 * polls `finished()` and then reads `result()`. Each new load marks every job still waiting as
 * abandoned; the worker only marks those finished, with an empty result. A job already loading
 * runs to completion.
 */
#include "audio/AccompanimentLoader.h"

namespace lido {

AccompanimentLoader::AccompanimentLoader() : worker_([this] { run(); }) {}

// The worker checks `stopping_` only between jobs, so a load in progress finishes before `join`
// returns. Jobs still queued are discarded and never marked finished.
AccompanimentLoader::~AccompanimentLoader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

std::shared_ptr<AccompanimentLoader::Job> AccompanimentLoader::load(std::string soundFontPath,
                                                                    std::vector<std::pair<int, int>> presets,
                                                                    size_t parts, float sampleRate) {
    auto job = std::make_shared<Job>();
    job->path_ = std::move(soundFontPath);
    job->presets_ = std::move(presets);
    job->parts_ = parts;
    job->sampleRate_ = sampleRate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& queued : queue_) queued->abandon();
        queue_.push_back(job);
    }
    wake_.notify_one();
    return job;
}

void AccompanimentLoader::run() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // `stopping_` is checked before the queue, so jobs left waiting are not run.
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!job->abandoned())
            job->result_ = AccompanimentSynth::load(job->path_, job->presets_, job->parts_, job->sampleRate_);
        // The release store publishes `result_` to a poller whose `finished()` uses an acquire
        // load.
        job->finished_.store(true, std::memory_order_release);
    }
}

}  // namespace lido
