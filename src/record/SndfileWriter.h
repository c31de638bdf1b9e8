#pragma once

#include <sndfile.h>

#include "record/AudioFileWriter.h"

namespace lido {

struct SndfileApi;

// 24-bit FLAC or WAV at the device's rate, through libsndfile. The header is
// brought up to date at every flush, so a file cut off later still opens.
class SndfileWriter final : public AudioFileWriter {
public:
    explicit SndfileWriter(ExportFormat format) : format_(format) {}
    ~SndfileWriter() override;
    bool open(FileSink& sink, int sampleRate, int channels) override;
    bool write(const float* interleaved, size_t frames) override;
    bool flush() override;
    bool close() override;

private:
    ExportFormat format_;
    const SndfileApi* sf_ = nullptr;  // libsndfile, loaded by the first open
    FileSink* sink_ = nullptr;
    SNDFILE* file_ = nullptr;
    SF_VIRTUAL_IO io_{};
};

}  // namespace lido
