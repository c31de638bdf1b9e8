#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace lido {

// A file opened for writing by the exporter's writer thread: positioned
// writes, seeks for container headers, and the first error kept (errno) so
// the failure can be told to the user. The file stays locked while open, so
// start-up recovery leaves the file of a running export alone.
class FileSink {
public:
    // Creates the file (it must not exist yet); null with `error` set on failure.
    static std::unique_ptr<FileSink> create(const std::string& path, int& error);
    virtual ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool write(const void* data, size_t bytes);
    bool seek(int64_t position);
    int64_t position() const { return position_; }
    int64_t size() const { return size_; }
    int error() const { return error_; }
    void close();

protected:
    explicit FileSink(int fd) : fd_(fd) {}
    // One positioned write; returns false with errno set when it fails.
    virtual bool writeAt(const void* data, size_t bytes, int64_t position);

private:
    int fd_ = -1;
    int64_t position_ = 0;
    int64_t size_ = 0;
    int error_ = 0;
};

// What the user is told when writing failed with that errno.
const char* exportFailureText(int error);

}  // namespace lido
