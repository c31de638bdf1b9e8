/*
 * Maps export formats to their stored ids, which are also the file extensions, and picks the
 * encoder: WebmOpus gets OpusWebmWriter, every other format SndfileWriter.
 */
#include "record/AudioFileWriter.h"

#include "record/OpusWebmWriter.h"
#include "record/SndfileWriter.h"

namespace lido {

const char* exportFormatId(ExportFormat format) {
    switch (format) {
    case ExportFormat::Flac:
        return "flac";
    case ExportFormat::Wav:
        return "wav";
    case ExportFormat::WebmOpus:
        break;
    }
    // WebmOpus, and any value outside the enum, read as "webm".
    return "webm";
}

ExportFormat exportFormatFromId(const std::string& id) {
    if (id == "flac") return ExportFormat::Flac;
    if (id == "wav") return ExportFormat::Wav;
    return ExportFormat::WebmOpus;
}

const char* exportExtension(ExportFormat format) { return exportFormatId(format); }

std::unique_ptr<AudioFileWriter> AudioFileWriter::create(ExportFormat format) {
    if (format == ExportFormat::WebmOpus) return std::make_unique<OpusWebmWriter>();
    return std::make_unique<SndfileWriter>(format);
}

}  // namespace lido
