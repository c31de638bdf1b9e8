/*
 * Writes 24-bit FLAC or WAV through libsndfile's virtual I/O, so every write, seek, size and
 * position query libsndfile makes goes to the FileSink passed as its user pointer. open loads
 * libsndfile and opens the file; write, flush and close each return false while no file is open.
 * Each step counts as a success only if the sink also reports no error afterwards.
 */
#include "record/SndfileWriter.h"

#include <cstdio>

#include "record/ExportLibraries.h"
#include "record/FileSink.h"

namespace lido {
namespace {

FileSink& sinkOf(void* user) { return *static_cast<FileSink*>(user); }

sf_count_t ioLength(void* user) { return sinkOf(user).size(); }
sf_count_t ioSeek(sf_count_t offset, int whence, void* user) {
    FileSink& sink = sinkOf(user);
    // Any whence other than SEEK_CUR or SEEK_END counts from zero; the result is the new position,
    // or -1 when the sink refuses the seek.
    const sf_count_t base = whence == SEEK_CUR ? sink.position() : whence == SEEK_END ? sink.size() : 0;
    return sink.seek(base + offset) ? sink.position() : -1;
}
sf_count_t ioRead(void*, sf_count_t, void*) { return 0; }  // written only
sf_count_t ioWrite(const void* data, sf_count_t bytes, void* user) {
    // A failed sink write is reported as zero bytes written.
    return sinkOf(user).write(data, static_cast<size_t>(bytes)) ? bytes : 0;
}
sf_count_t ioTell(void* user) { return sinkOf(user).position(); }

}  // namespace

SndfileWriter::~SndfileWriter() {
    if (file_) sf_->sf_close(file_);
}

bool SndfileWriter::open(FileSink& sink, int sampleRate, int channels) {
    sink_ = &sink;
    std::string why;
    sf_ = sndfile(&why);
    if (!sf_) {
        std::fprintf(stderr, "Export: libsndfile, which writes FLAC and WAV, cannot be loaded (%s).\n", why.c_str());
        return false;
    }
    io_ = SF_VIRTUAL_IO{ioLength, ioSeek, ioRead, ioWrite, ioTell};
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    // The container bits are ORed with the 24-bit PCM subtype, so both formats store 24-bit
    // samples.
    info.format = (format_ == ExportFormat::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_24;
    // sink_ is the user pointer that every callback above casts back with sinkOf.
    file_ = sf_->sf_open_virtual(&io_, SFM_WRITE, &info, sink_);
    if (!file_) {
        std::fprintf(stderr, "Export: %s\n", sf_->sf_strerror(nullptr));
        return false;
    }
    // Keep full scale at full scale; clipping rather than wrapping above it.
    sf_->sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return sink_->error() == 0;
}

bool SndfileWriter::write(const float* interleaved, size_t frames) {
    if (!file_) return false;
    const sf_count_t n = sf_->sf_writef_float(file_, interleaved, static_cast<sf_count_t>(frames));
    return n == static_cast<sf_count_t>(frames) && sink_->error() == 0;
}

bool SndfileWriter::flush() {
    if (!file_) return false;
    sf_->sf_write_sync(file_);
    // Rewrites the header so its sizes match the data written so far.
    sf_->sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    return sink_->error() == 0;
}

bool SndfileWriter::close() {
    if (!file_) return false;
    const int closed = sf_->sf_close(file_);
    // Cleared whatever sf_close returned, so the destructor does not close it again and later
    // calls return false.
    file_ = nullptr;
    return closed == 0 && sink_->error() == 0;
}

}  // namespace lido
