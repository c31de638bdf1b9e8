/*
 * Decodes a file by opening its container, picking the best audio stream, and passing that
 * stream's packets through the decoder and a converter to stereo float. It flushes the decoder
 * once the packets run out. ok stays false only when the file cannot be opened, its stream info
 * cannot be read, or it holds no audio stream. toneLevel then measures one frequency in the
 * decoded left channel.
 */
#pragma once

// Reads an audio file back with libavformat/libavcodec into interleaved
// stereo floats at the file's own rate, as a standard player would decode it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <string>
#include <vector>

namespace lido::test {

struct DecodedAudio {
    bool ok = false;
    std::string codec;
    int rate = 0;
    std::vector<float> samples;  // interleaved stereo
    size_t frames() const { return samples.size() / 2; }
    // A rate of 0, as after a failed open, gives 0 s rather than a division by zero.
    double seconds() const { return rate ? double(frames()) / rate : 0; }
    float left(size_t i) const { return samples[2 * i]; }
};

inline DecodedAudio decodeAudioFile(const std::string& path) {
    av_log_set_level(AV_LOG_ERROR);
    DecodedAudio out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return out;
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) {
        avformat_close_input(&format);
        return out;
    }
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    out.codec = codec->name;
    out.rate = decoder->sample_rate;
    SwrContext* swr = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // Input and output rates are equal, so the converter only changes the channel layout and
    // sample format.
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, decoder->sample_rate, &decoder->ch_layout,
                        decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    swr_init(swr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            // 2 * nb_samples + 64 floats match the nb_samples + 32 stereo frames offered to
            // swr_convert as output room.
            std::vector<float> block(static_cast<size_t>(frame->nb_samples) * 2 + 64);
            uint8_t* dst = reinterpret_cast<uint8_t*>(block.data());
            const int n = swr_convert(swr, &dst, frame->nb_samples + 32, const_cast<const uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
            // n counts frames, so 2 * n interleaved floats are kept.
            if (n > 0) out.samples.insert(out.samples.end(), block.begin(), block.begin() + 2 * n);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            avcodec_send_packet(decoder, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    // A null packet switches the decoder to draining, and the second drain collects the frames it
    // still held.
    avcodec_send_packet(decoder, nullptr);
    drain();
    out.ok = true;
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return out;
}

// Level of one frequency in a span of the left channel (Goertzel), as the
// amplitude of a sine of that frequency.
inline double toneLevel(const DecodedAudio& a, double hz, double fromSec, double toSec) {
    const size_t from = static_cast<size_t>(fromSec * a.rate), to = std::min(a.frames(), static_cast<size_t>(toSec * a.rate));
    // An empty or reversed span, or one starting past the end, yields 0.
    if (to <= from) return 0;
    const double w = 2 * M_PI * hz / a.rate;
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        const double s = a.left(i) + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // A sine of amplitude A at hz over N samples gives sqrt(power) near A·N/2, so this returns
    // about A. For example, 0.5 over 14400 samples (0.3 s at 48 kHz) gives about 3600 and then
    // 0.5. max() keeps a slightly negative rounding out of sqrt.
    return 2 * std::sqrt(std::max(power, 0.0)) / double(to - from);
}

}  // namespace lido::test
