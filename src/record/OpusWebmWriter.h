#pragma once

#include <cstdint>
#include <vector>

#include "record/AudioFileWriter.h"

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct SwrContext;

namespace lido {

struct LibAvApi;

// Opus at 48 kHz (resampled from any other rate) in a WebM container.
// Clusters are closed at every flush, so a file cut off at any moment plays
// up to its last flush.
class OpusWebmWriter final : public AudioFileWriter {
public:
    ~OpusWebmWriter() override;
    bool open(FileSink& sink, int sampleRate, int channels) override;
    bool write(const float* interleaved, size_t frames) override;
    bool flush() override;
    bool close() override;

private:
    bool encodeFrames(bool final);
    bool drainPackets();
    void release();

    const LibAvApi* av_ = nullptr;  // FFmpeg, loaded by the first open
    FileSink* sink_ = nullptr;
    int channels_ = 2;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* stream_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<float> resampled_;
    int64_t pts_ = 0;
    bool headerWritten_ = false;
    bool failed_ = false;
};

}  // namespace lido
