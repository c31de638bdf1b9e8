#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "play/MidiImport.h"
#include "play/SongPlayer.h"

namespace lido::play {

// Reads and imports MIDI files one after another on a thread of its own, so
// the UI thread never waits on the disk, the parse or the indexing of the
// song for the player. The UI thread starts a
// load and polls it; a newer load calls off the ones before it, so the next
// choice never waits for a file nobody wants any more. Only what the job
// hands back is kept: the file's bytes and its parsed form go when the job
// is done.
class SongFileLoader {
public:
    class Job {
    public:
        bool finished() const { return finished_.load(std::memory_order_acquire); }
        // After `finished`: the melody candidates and the one chosen, or why
        // there is no song (kReadCancelled when called off); its song is
        // handed on made ready to play, in `prepared`.
        ImportedSong& result() { return result_; }
        SongPlayer::Prepared& prepared() { return prepared_; }
        const std::string& path() const { return path_; }
        int candidate() const { return candidate_; }
        // Nobody waits for it any more: stopped where it is, or skipped.
        void cancel() { cancelled_.store(true, std::memory_order_relaxed); }

    private:
        friend class SongFileLoader;
        std::string path_;
        std::string fileName_;
        int candidate_ = -1;
        std::atomic<bool> finished_{false};
        std::atomic<bool> cancelled_{false};
        ImportedSong result_;
        SongPlayer::Prepared prepared_;
    };

    SongFileLoader();
    ~SongFileLoader();
    SongFileLoader(const SongFileLoader&) = delete;
    SongFileLoader& operator=(const SongFileLoader&) = delete;

    // Reads the file at `path` (shown as `fileName`) with the melody
    // `candidate` (-1: the one chosen by ear), calling off every load before.
    std::shared_ptr<Job> load(const std::string& path, const std::string& fileName, int candidate = -1);

    // The import of one file, on the calling thread: a regular file of at
    // most kMaxMidiFileBytes, read whole, then imported.
    static ImportedSong importFile(const std::string& path, const std::string& fileName, int candidate,
                                   const std::atomic<bool>* cancel = nullptr);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::shared_ptr<Job> latest_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace lido::play
