/*
 * Runs MIDI imports one at a time on a worker thread fed through a mutex-guarded queue. load
 * queues a job and cancels every earlier one. run takes jobs in order, imports each through
 * importFile unless it was cancelled, prepares the song, and marks the job finished for the
 * polling thread. The destructor cancels everything and joins the worker.
 */
#include "play/SongFileLoader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lido::play {

// worker_ is declared last, so the mutex, condition variable and queue that run uses already exist
// when the thread starts.
SongFileLoader::SongFileLoader() : worker_([this] { run(); }) {}

SongFileLoader::~SongFileLoader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // run returns on stopping_ without taking what is left, and a job mid-import sees its flag
        // through the cancel pointer. Jobs cleared here never report finished.
        stopping_ = true;
        for (const auto& job : queue_) job->cancel();
        queue_.clear();
        if (latest_) latest_->cancel();
    }
    wake_.notify_all();
    worker_.join();
}

std::shared_ptr<SongFileLoader::Job> SongFileLoader::load(const std::string& path, const std::string& fileName,
                                                          int candidate) {
    auto job = std::make_shared<Job>();
    job->path_ = path;
    job->fileName_ = fileName;
    job->candidate_ = candidate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (latest_) latest_->cancel();
        // Cancelled jobs stay queued; run pops them and finishes them with kReadCancelled without
        // touching the disk.
        for (const auto& queued : queue_) queued->cancel();
        queue_.push_back(job);
        latest_ = job;
    }
    wake_.notify_one();
    return job;
}

ImportedSong SongFileLoader::importFile(const std::string& path, const std::string& fileName, int candidate,
                                        const std::atomic<bool>* cancel) {
    ImportedSong failed;
    // Opened without blocking, so a pipe named like a MIDI file cannot hold
    // the thread; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        failed.error = errno == ENOENT ? "no such file" : std::strerror(errno);
        return failed;
    }
    struct stat info {};
    std::vector<uint8_t> bytes;
    // fstat on the opened descriptor checks the very file that will be read, not whatever the path
    // names later.
    if (::fstat(fd, &info) != 0) {
        failed.error = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        failed.error = "a folder, not a file";
    } else if (!S_ISREG(info.st_mode)) {
        failed.error = S_ISFIFO(info.st_mode) ? "a named pipe, not a file" : "not a regular file";
    } else if (uint64_t(info.st_size) > kMaxMidiFileBytes) {
        failed.error = "larger than 16 MB";
    } else {
        // Read to the end (the file may have grown since), up to one byte
        // past the limit to see whether it has.
        const size_t most = kMaxMidiFileBytes + 1;
        // One spare byte lets the loop see end of file without growing. A 1000-byte file gets room
        // for 1001, reads 1000, then reads 0. If it grew, the buffer fills at 1001 and doubles to
        // 2002, never past the limit plus one.
        bytes.resize(std::min<size_t>(size_t(info.st_size) + 1, most));
        size_t got = 0;
        for (;;) {
            if (got == bytes.size()) {
                if (bytes.size() == most) break;
                bytes.resize(std::min(bytes.size() * 2, most));
            }
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failed.error = std::strerror(errno);
                break;
            }
            if (n == 0) break;
            got += size_t(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    if (!failed.error.empty()) return failed;
    ImportedSong imported = importMidiSong(bytes.data(), bytes.size(), fileName, candidate, cancel);
    // The file's identity for its best scores: the same bytes under any name.
    imported.digest = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                               QCryptographicHash::Sha256)
                          .toHex()
                          .toStdString();
    return imported;
}

void SongFileLoader::run() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Relaxed loads suffice because the flag only asks the job to stop early. It is checked
        // again after the import, so a job cancelled during the read still ends as kReadCancelled.
        if (job->cancelled_.load(std::memory_order_relaxed)) job->result_.error = kReadCancelled;
        else job->result_ = importFile(job->path_, job->fileName_, job->candidate_, &job->cancelled_);
        if (job->result_.ok() && job->cancelled_.load(std::memory_order_relaxed)) job->result_.error = kReadCancelled;
        if (job->result_.ok()) job->prepared_ = SongPlayer::prepare(std::move(job->result_.song));
        // This release store pairs with the acquire load in finished(), so a caller that sees true
        // also sees result_ and prepared_ fully written.
        job->finished_.store(true, std::memory_order_release);
    }
}

}  // namespace lido::play
