#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio/SoundFontPlayer.h"

namespace lido {

// Loads SoundFont players one after another on a thread of its own, so the
// UI thread never waits on the disk. The UI thread starts a load and polls it.
class SoundFontLoader {
public:
    class Job {
    public:
        bool finished() const { return finished_.load(std::memory_order_acquire); }
        // After `finished`: the player or the reason it failed.
        const SoundFontPlayer::Loaded& result() const { return result_; }
        // Nobody waits for it any more: skipped if it has not begun.
        void abandon() { abandoned_.store(true, std::memory_order_relaxed); }

    private:
        friend class SoundFontLoader;
        std::string path_;
        std::optional<PresetRequest> preset_;
        float sampleRate_ = 48000;
        std::atomic<bool> finished_{false};
        std::atomic<bool> abandoned_{false};
        SoundFontPlayer::Loaded result_;
    };

    // `soundFontPath` is where every load reads from until changed.
    explicit SoundFontLoader(std::string soundFontPath = {});
    ~SoundFontLoader();
    SoundFontLoader(const SoundFontLoader&) = delete;
    SoundFontLoader& operator=(const SoundFontLoader&) = delete;

    const std::string& soundFontPath() const { return path_; }
    void setSoundFontPath(std::string path) { path_ = std::move(path); }

    // A player for the preset, from the current SoundFont or from `path`.
    std::shared_ptr<Job> load(const PresetRequest& preset, float sampleRate, std::optional<std::string> path = {});
    // Only checks that the file is a SoundFont that can be read.
    std::shared_ptr<Job> check(const std::string& path);

private:
    std::shared_ptr<Job> enqueue(std::shared_ptr<Job> job);
    void run();

    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace lido
