/*
 * Runs SoundFont loads and checks in order on one worker thread. load and check fill a Job, and
 * enqueue pushes it onto a mutex-guarded queue. run takes each job, stores its result, then sets
 * finished_ with release order so that result() is complete once finished() reads true. The worker
 * starts in the initializer list, and worker_ is declared last, so path_, mutex_ and queue_ exist
 * before run begins.
 */
#include "audio/SoundFontLoader.h"

namespace lido {

SoundFontLoader::SoundFontLoader(std::string soundFontPath)
    : path_(std::move(soundFontPath)), worker_([this] { run(); }) {}

SoundFontLoader::~SoundFontLoader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Jobs still waiting are dropped unrun, so their finished() never turns true.
        queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

std::shared_ptr<SoundFontLoader::Job> SoundFontLoader::load(const PresetRequest& preset, float sampleRate,
                                                            std::optional<std::string> path) {
    auto job = std::make_shared<Job>();
    job->path_ = path ? *path : path_;
    job->preset_ = preset;
    job->sampleRate_ = sampleRate;
    return enqueue(std::move(job));
}

std::shared_ptr<SoundFontLoader::Job> SoundFontLoader::check(const std::string& path) {
    auto job = std::make_shared<Job>();
    job->path_ = path;
    return enqueue(std::move(job));
}

std::shared_ptr<SoundFontLoader::Job> SoundFontLoader::enqueue(std::shared_ptr<Job> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(job);
    }
    wake_.notify_one();
    return job;
}

void SoundFontLoader::run() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // An abandoned job skips the load but is still marked finished, with a default result.
        if (!job->abandoned_.load(std::memory_order_relaxed))
            job->result_ = SoundFontPlayer::load(job->path_, job->preset_ ? &*job->preset_ : nullptr, job->sampleRate_);
        job->finished_.store(true, std::memory_order_release);
    }
}

}  // namespace lido
