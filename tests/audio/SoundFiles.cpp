/*
 * Builds sound files for tests. writeWav assembles a 44-byte PCM WAV header followed by
 * interleaved little-endian samples. encode drives FFmpeg's encoder and muxer to write a
 * compressed file in a named container. Both take every sample from sampleAt: Ramp gives a
 * sawtooth with all channels after the first negated, and the other signal gives a 440 Hz sine.
 * encode opens the codec, writes the header, sends frames in encoder-sized chunks, flushes with a
 * null frame, writes the trailer and then frees every context.
 */
#include "tests/audio/SoundFiles.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace SoundFiles {
namespace {

// Appends the low bytes of value, least significant first: putLe(out, 0x12345678, 2) appends 0x78
// then 0x56.
void putLe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Planar formats keep one plane per channel indexed by sample; packed formats interleave in plane
// 0 at i * channels + c, so packed stereo sample 3, channel 1 lands at index 7.
// av_get_packed_sample_fmt folds S16P into S16 and so on, so one switch serves both layouts.
void fillFrame(AVFrame* frame, std::int64_t first, int rate, Signal signal)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame->ch_layout.nb_channels;
    for (int i = 0; i < frame->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            const std::int16_t value = sampleAt(signal, first + i, c, rate);
            const int plane = planar ? c : 0;
            const int index = planar ? i : i * channels + c;
            switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_S16:
                reinterpret_cast<std::int16_t*>(frame->data[plane])[index] = value;
                break;
            case AV_SAMPLE_FMT_S32:
                // Widens to 32 bits by shifting up 16 places: 16383 becomes 1073676288.
                reinterpret_cast<std::int32_t*>(frame->data[plane])[index] = std::int32_t{value} * 65536;
                break;
            case AV_SAMPLE_FMT_FLT:
                // Division by 32768 maps the int16 range onto [-1, 1): -32768 becomes -1.0.
                reinterpret_cast<float*>(frame->data[plane])[index] = static_cast<float>(value) / 32768.0f;
                break;
            default:
                break;
            }
        }
    }
}

// Drains every packet the encoder has ready. EAGAIN means the encoder wants more input and EOF
// means a flush has finished; both count as success. Any other error, or a failed write, returns
// false.
bool drain(AVCodecContext* codec, AVFormatContext* output, AVStream* stream, AVPacket* packet)
{
    for (;;) {
        const int received = avcodec_receive_packet(codec, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return true;
        }
        if (received < 0) {
            return false;
        }
        // avformat_write_header may replace the stream time base, so timestamps are converted from
        // the codec's 1/rate ticks.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(output, packet) < 0) {
            return false;
        }
    }
}

} // namespace

std::int16_t sampleAt(Signal signal, std::int64_t frame, int channel, int rate)
{
    if (signal == Signal::Ramp) {
        // Rises from -15000 to 14999 and wraps every 30000 frames: frame 40000 gives -5000 on
        // channel 0 and 5000 on the other channels.
        const auto value = static_cast<std::int16_t>(frame % 30000 - 15000);
        return channel == 0 ? value : static_cast<std::int16_t>(-value);
    }
    // A 440 Hz sine at half full scale that depends only on frame and rate, so every channel
    // carries the same value.
    return static_cast<std::int16_t>(16383.0 *
                                     std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(frame) / rate));
}

bool writeWav(const std::string& path, int rate, int channels, std::int64_t frames, int bits, Signal signal)
{
    const int bytesPerSample = bits / 8;
    // 8000 mono 16-bit frames give 16000 data bytes; the RIFF size of 36 + dataBytes counts
    // everything after its own 8-byte prefix.
    const auto dataBytes = static_cast<std::uint32_t>(frames * channels * bytesPerSample);
    std::string out = "RIFF";
    putLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    putLe(out, 16, 4);
    putLe(out, 1, 2); // PCM
    putLe(out, static_cast<std::uint32_t>(channels), 2);
    putLe(out, static_cast<std::uint32_t>(rate), 4);
    putLe(out, static_cast<std::uint32_t>(rate * channels * bytesPerSample), 4);
    putLe(out, static_cast<std::uint32_t>(channels * bytesPerSample), 2);
    putLe(out, static_cast<std::uint32_t>(bits), 2);
    out += "data";
    putLe(out, dataBytes, 4);
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const std::int16_t value = sampleAt(signal, i, c, rate);
            if (bits == 8) {
                // 8-bit WAV is unsigned with 128 as silence: -15000 / 256 truncates to -58, which
                // is written as 70.
                putLe(out, static_cast<std::uint32_t>(128 + value / 256), 1);
            } else {
                // The uint16 cast keeps the two's-complement bit pattern, so negative samples come
                // out correctly in little-endian order.
                putLe(out, static_cast<std::uint16_t>(value), 2);
            }
        }
    }
    return writeBytes(path, out);
}

bool encode(const std::string& path, const char* container, const char* encoder, int rate, int channels,
            std::int64_t frames, const char* muxerOptions, Signal signal)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    AVFormatContext* output = nullptr;
    if (!codec || avformat_alloc_output_context2(&output, nullptr, container, path.c_str()) < 0) {
        return false;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVStream* stream = avformat_new_stream(output, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVDictionary* options = nullptr;
    // muxerOptions holds key=value pairs separated by commas; avformat_write_header consumes the
    // resulting dictionary.
    av_dict_parse_string(&options, muxerOptions, "=", ",", 0);
    bool ok = context && stream && packet && frame;
    if (ok) {
        context->sample_rate = rate;
        av_channel_layout_default(&context->ch_layout, channels);
        context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        context->bit_rate = 128000;
        context->time_base = AVRational{1, rate};
        // Containers that store codec headers out of band need this flag before avcodec_open2, so
        // that extradata is produced.
        if (output->oformat->flags & AVFMT_GLOBALHEADER) {
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        ok = avcodec_open2(context, codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(stream->codecpar, context) >= 0;
    }
    if (ok) {
        stream->time_base = context->time_base;
        ok = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(output, &options) >= 0;
    }
    // Encoders with a fixed frame size need exactly frame_size samples per frame; when none is
    // reported, 1024 is used.
    const int chunk = context && context->frame_size > 0 ? context->frame_size : 1024;
    for (std::int64_t done = 0; ok && done < frames; done += chunk) {
        // The last chunk is shorter: 6615 frames in chunks of 1024 make six full frames and one of
        // 471.
        frame->nb_samples = static_cast<int>(std::min<std::int64_t>(chunk, frames - done));
        frame->format = context->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        if (ok) {
            fillFrame(frame, done, rate, signal);
            // With a time base of 1/rate, pts counts samples.
            frame->pts = done;
            ok = avcodec_send_frame(context, frame) >= 0 && drain(context, output, stream, packet);
        }
        // Unreferencing leaves the encoder as the only owner of the buffer, and the next
        // av_frame_get_buffer allocates a fresh one.
        av_frame_unref(frame);
    }
    if (ok) {
        // A null frame puts the encoder into draining mode, so drain keeps collecting packets
        // until EOF.
        ok = avcodec_send_frame(context, nullptr) >= 0 && drain(context, output, stream, packet) &&
             av_write_trailer(output) >= 0;
    }
    if (output->pb) {
        avio_closep(&output->pb);
    }
    av_dict_free(&options);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_free_context(output);
    return ok;
}

bool writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // The flushed stream's state is the result: false if the file failed to open or the write
    // failed.
    return static_cast<bool>(out.flush());
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace SoundFiles
