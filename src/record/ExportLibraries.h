#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}
#include <sndfile.h>

#include <string>

namespace lido {

// The encoders of the export formats are loaded when an export first needs
// one, not at start: FFmpeg's libraries alone pull in a hundred others
// (video codecs, TLS, network protocols) that a session playing the
// instrument never uses.

// The FFmpeg functions the WebM/Opus writer calls.
#define LIDO_LIBAV_FUNCTIONS(X)                                                                                 \
    X(avcodec_find_encoder_by_name) X(avcodec_alloc_context3) X(avcodec_open2) X(avcodec_free_context)          \
    X(avcodec_parameters_from_context) X(avcodec_send_frame) X(avcodec_receive_packet)                          \
    X(avformat_alloc_output_context2) X(avformat_new_stream) X(avformat_write_header) X(avformat_free_context)  \
    X(avio_alloc_context) X(avio_context_free) X(avio_flush) X(av_write_frame) X(av_write_trailer)              \
    X(av_malloc) X(av_freep) X(av_dict_set) X(av_dict_free) X(av_channel_layout_default)                        \
    X(av_channel_layout_copy) X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer)                         \
    X(av_frame_make_writable) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_packet_rescale_ts)   \
    X(av_samples_set_silence) X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_read)                \
    X(av_audio_fifo_write) X(av_audio_fifo_size) X(swr_alloc_set_opts2) X(swr_init) X(swr_convert)              \
    X(swr_get_out_samples) X(swr_free)

// The libsndfile functions the FLAC and WAV writer calls.
#define LIDO_SNDFILE_FUNCTIONS(X) \
    X(sf_open_virtual) X(sf_strerror) X(sf_command) X(sf_writef_float) X(sf_write_sync) X(sf_close)

#define LIDO_EXPORT_POINTER(name) decltype(&::name) name = nullptr;
struct LibAvApi {
    LIDO_LIBAV_FUNCTIONS(LIDO_EXPORT_POINTER)
};
struct SndfileApi {
    LIDO_SNDFILE_FUNCTIONS(LIDO_EXPORT_POINTER)
};
#undef LIDO_EXPORT_POINTER

// Each loads its libraries on the first call (any thread); null, with the
// reason, when they cannot be loaded.
const LibAvApi* libAv(std::string* whyNot = nullptr);
const SndfileApi* sndfile(std::string* whyNot = nullptr);

}  // namespace lido
