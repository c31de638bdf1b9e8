#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace lido {

class FileSink;

enum class ExportFormat { WebmOpus, Flac, Wav };

// The stored id of a format ("webm", "flac", "wav"); unknown ids read as WebM.
const char* exportFormatId(ExportFormat format);
ExportFormat exportFormatFromId(const std::string& id);
const char* exportExtension(ExportFormat format);

// Encodes interleaved float frames into a file through a sink. Every call
// returns false once the sink has failed; `close` leaves whatever was
// written a file that plays.
class AudioFileWriter {
public:
    virtual ~AudioFileWriter() = default;
    virtual bool open(FileSink& sink, int sampleRate, int channels) = 0;
    virtual bool write(const float* interleaved, size_t frames) = 0;
    // Makes everything written so far readable from the file as it stands.
    virtual bool flush() = 0;
    virtual bool close() = 0;

    static std::unique_ptr<AudioFileWriter> create(ExportFormat format);
};

}  // namespace lido
