/*
 * Encodes interleaved float audio as Opus in WebM through the loaded FFmpeg functions, using a
 * custom I/O context whose callbacks write to a FileSink. open sets up the encoder, the muxer and
 * header, an optional resampler to 48 kHz, and a FIFO. write feeds the FIFO and encodes every
 * whole encoder frame, and flush ends the running cluster. close pads and encodes the rest, drains
 * the encoder, writes the trailer and frees everything. An encoding failure sets failed_, which
 * stops all later writes.
 */
#include "record/OpusWebmWriter.h"

#include "record/ExportLibraries.h"

#include <cstdio>

#include "record/FileSink.h"

namespace lido {
namespace {

constexpr int kOpusRate = 48000;
constexpr int kBitRate = 160000;
constexpr int kComplexity = 5;
constexpr int kIoBufferBytes = 1 << 16;

// A sink failure is returned as a negative AVERROR of the sink's errno, so the muxer sees the
// write as failed.
int writePacket(void* opaque, uint8_t* data, int bytes) {
    auto* sink = static_cast<FileSink*>(opaque);
    if (!sink->write(data, static_cast<size_t>(bytes))) return AVERROR(sink->error());
    return bytes;
}

// AVSEEK_SIZE asks for the file's size. Other requests become an absolute offset: SEEK_CUR by -10
// at position 500 moves to 490.
int64_t seekTo(void* opaque, int64_t offset, int whence) {
    auto* sink = static_cast<FileSink*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return sink->size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += sink->position();
        break;
    case SEEK_END:
        offset += sink->size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    return sink->seek(offset) ? offset : AVERROR(EINVAL);
}

}  // namespace

OpusWebmWriter::~OpusWebmWriter() { release(); }

void OpusWebmWriter::release() {
    if (!av_) return;  // nothing was made without the library
    if (format_) av_->avformat_free_context(format_);
    format_ = nullptr;
    stream_ = nullptr;
    if (io_) {
        // avio_context_free does not free the I/O buffer, so it is freed first.
        av_->av_freep(&io_->buffer);
        av_->avio_context_free(&io_);
    }
    // These free functions reset the pointer they are given to null, so release can run from close
    // and again from the destructor.
    av_->avcodec_free_context(&encoder_);
    av_->swr_free(&resampler_);
    if (fifo_) av_->av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    av_->av_frame_free(&frame_);
    av_->av_packet_free(&packet_);
}

bool OpusWebmWriter::open(FileSink& sink, int sampleRate, int channels) {
    sink_ = &sink;
    channels_ = channels;
    std::string why;
    av_ = libAv(&why);
    if (!av_) {
        std::fprintf(stderr, "Export: FFmpeg's libraries, which write WebM/Opus, cannot be loaded (%s).\n",
                     why.c_str());
        return false;
    }
    const AVCodec* codec = av_->avcodec_find_encoder_by_name("libopus");
    if (!codec) {
        std::fprintf(stderr, "Export: this build of libavcodec has no Opus encoder.\n");
        return false;
    }
    encoder_ = av_->avcodec_alloc_context3(codec);
    encoder_->sample_rate = kOpusRate;
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLT;
    encoder_->bit_rate = kBitRate;
    encoder_->time_base = AVRational{1, kOpusRate};
    av_->av_channel_layout_default(&encoder_->ch_layout, channels);
    // Complexity 5 of 10: at this bit rate the sound is the same, for about
    // half the encoding time.
    encoder_->compression_level = kComplexity;
    if (av_->avcodec_open2(encoder_, codec, nullptr) < 0) return false;

    if (av_->avformat_alloc_output_context2(&format_, nullptr, "webm", nullptr) < 0 || !format_) return false;
    auto* buffer = static_cast<unsigned char*>(av_->av_malloc(kIoBufferBytes));
    io_ = av_->avio_alloc_context(buffer, kIoBufferBytes, 1, sink_, nullptr, writePacket, seekTo);
    format_->pb = io_;
    // The muxer never opens a file of its own, and FLUSH_PACKETS passes each packet straight on to
    // the sink.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
    stream_ = av_->avformat_new_stream(format_, nullptr);
    stream_->time_base = AVRational{1, kOpusRate};
    av_->avcodec_parameters_from_context(stream_->codecpar, encoder_);

    AVDictionary* options = nullptr;
    av_->av_dict_set(&options, "cluster_time_limit", "1000", 0);
    const int header = av_->avformat_write_header(format_, &options);
    av_->av_dict_free(&options);
    if (header < 0) return false;
    headerWritten_ = true;
    // The header is pushed to the sink right away, before any audio is written.
    av_->avio_flush(io_);

    // Only the rate changes, for example 44100 to 48000, since input and output share one channel
    // layout and sample format.
    if (sampleRate != kOpusRate) {
        AVChannelLayout layout;
        av_->av_channel_layout_default(&layout, channels);
        if (av_->swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_FLT, kOpusRate, &layout, AV_SAMPLE_FMT_FLT,
                                sampleRate, 0, nullptr) < 0 ||
            av_->swr_init(resampler_) < 0)
            return false;
    }
    // The FIFO starts with room for eight encoder frames and grows when a write needs more.
    fifo_ = av_->av_audio_fifo_alloc(AV_SAMPLE_FMT_FLT, channels, encoder_->frame_size * 8);
    frame_ = av_->av_frame_alloc();
    frame_->nb_samples = encoder_->frame_size;
    frame_->format = AV_SAMPLE_FMT_FLT;
    frame_->sample_rate = kOpusRate;
    av_->av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
    if (av_->av_frame_get_buffer(frame_, 0) < 0) return false;
    packet_ = av_->av_packet_alloc();
    return sink_->error() == 0;
}

bool OpusWebmWriter::write(const float* interleaved, size_t frames) {
    if (failed_ || !fifo_) return false;
    if (resampler_) {
        // The capacity covers this input plus the samples the resampler still holds, in frames, so
        // the buffer needs capacity × channels floats.
        const int capacity = av_->swr_get_out_samples(resampler_, static_cast<int>(frames));
        resampled_.resize(static_cast<size_t>(capacity * channels_));
        uint8_t* out = reinterpret_cast<uint8_t*>(resampled_.data());
        const auto* in = reinterpret_cast<const uint8_t*>(interleaved);
        const int n = av_->swr_convert(resampler_, &out, capacity, &in, static_cast<int>(frames));
        if (n < 0) return false;
        void* data = resampled_.data();
        av_->av_audio_fifo_write(fifo_, &data, n);
    } else {
        void* data = const_cast<float*>(interleaved);
        av_->av_audio_fifo_write(fifo_, &data, static_cast<int>(frames));
    }
    return encodeFrames(false);
}

bool OpusWebmWriter::encodeFrames(bool final) {
    const int size = encoder_->frame_size;
    // While writing, only whole frames are encoded; with final set, a shorter remainder is encoded
    // too.
    while (av_->av_audio_fifo_size(fifo_) >= size || (final && av_->av_audio_fifo_size(fifo_) > 0)) {
        if (av_->av_frame_make_writable(frame_) < 0) return failed_ = true, false;
        const int n = av_->av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), size);
        if (n < size)  // the last frame, padded with silence
            av_->av_samples_set_silence(frame_->data, n, size - n, channels_, AV_SAMPLE_FMT_FLT);
        // pts counts samples at 48 kHz, in the encoder's 1/48000 time base: with a frame_size of
        // 960, the third frame gets pts 1920.
        frame_->pts = pts_;
        pts_ += size;
        if (av_->avcodec_send_frame(encoder_, frame_) < 0 || !drainPackets()) return failed_ = true, false;
    }
    return true;
}

bool OpusWebmWriter::drainPackets() {
    for (;;) {
        const int got = av_->avcodec_receive_packet(encoder_, packet_);
        // EAGAIN means the encoder wants more input, EOF that it has been fully drained; both end
        // this round without error.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        // The muxer may change the stream's time base when it writes the header, so packet times
        // are converted from the encoder's.
        av_->av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        const int written = av_->av_write_frame(format_, packet_);
        av_->av_packet_unref(packet_);
        if (written < 0 || sink_->error() != 0) return false;
    }
}

bool OpusWebmWriter::flush() {
    if (failed_ || !format_) return false;
    // A null packet asks the muxer to flush what it has buffered.
    av_->av_write_frame(format_, nullptr);  // ends the running cluster
    av_->avio_flush(io_);
    return sink_->error() == 0;
}

bool OpusWebmWriter::close() {
    bool ok = !failed_ && format_ != nullptr;
    if (ok) ok = encodeFrames(true);
    if (ok) {
        // A null frame marks the end of input, so the encoder gives up the packets it still holds.
        av_->avcodec_send_frame(encoder_, nullptr);
        ok = drainPackets();
    }
    // After a failed write the header on disk and the clusters flushed so far
    // already make a playable file; the trailer only adds the index.
    if (headerWritten_ && ok) ok = av_->av_write_trailer(format_) == 0;
    if (io_) av_->avio_flush(io_);
    ok = ok && sink_->error() == 0;
    // Everything FFmpeg allocated is freed whatever the result; the sink stays open for its owner
    // to close.
    release();
    return ok;
}

}  // namespace lido
