/*
 * Implements FileSink on a POSIX descriptor. create makes a new file and takes a non-blocking
 * exclusive flock on it. write goes through writeAt, which calls pwrite at the sink's own
 * position, while seek only moves that position, so container headers can be rewritten in place.
 * The first failing errno sticks in error_ and makes every later write fail.
 */
#include "record/FileSink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lido {

std::unique_ptr<FileSink> FileSink::create(const std::string& path, int& error) {
    // O_EXCL makes create fail with EEXIST instead of opening a file already at that path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    ::flock(fd, LOCK_EX | LOCK_NB);
    error = 0;
    return std::unique_ptr<FileSink>(new FileSink(fd));
}

FileSink::~FileSink() { close(); }

void FileSink::close() {
    if (fd_ >= 0) ::close(fd_);  // also releases the lock
    fd_ = -1;
}

bool FileSink::writeAt(const void* data, size_t bytes, int64_t position) {
    const char* p = static_cast<const char*>(data);
    // pwrite may write fewer bytes than asked, so the loop carries on from where it stopped and
    // retries calls interrupted by a signal.
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd_, p, bytes, position);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        bytes -= static_cast<size_t>(n);
        position += n;
    }
    return true;
}

bool FileSink::write(const void* data, size_t bytes) {
    if (error_ != 0) return false;
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    if (!writeAt(data, bytes, position_)) {
        // EIO is kept when the failed write left errno at zero, so error() is nonzero after any
        // failure.
        error_ = errno ? errno : EIO;
        return false;
    }
    position_ += static_cast<int64_t>(bytes);
    // Rewriting a header keeps size_ at the file's end: after 1000 bytes, seek(4) and an 8-byte
    // write leave the size at 1000.
    size_ = std::max(size_, position_);
    return true;
}

bool FileSink::seek(int64_t position) {
    if (position < 0) return false;
    position_ = position;
    return true;
}

const char* exportFailureText(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "DISK FULL";
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
        return "FOLDER NOT WRITABLE";
    default:
        return "WRITE ERROR";
    }
}

}  // namespace lido
