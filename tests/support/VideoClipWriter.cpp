/*
 * Encodes a short clip of flat-coloured pictures, with optional sound, into an ASF or AVI file
 * through the FFmpeg libraries. The order is fixed: add the streams and open their encoders,
 * create the file, write the header, encode and flush the pictures, then the sound, then write the
 * trailer. Both streams pass through drain, which moves packets from encoder to muxer. A failure
 * at any step returns false and leaves clean-up to scope guards, though a partly written file may
 * remain.
 */
#include "tests/support/VideoClipWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>

namespace testsupport {

namespace {

// Owns only the codec context; the stream belongs to the format context. A context that was never
// opened stays null, which the destructor accepts and writeClip uses to tell that there is no
// sound.
struct Encoder {
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    ~Encoder() { avcodec_free_context(&context); }
};

// Always returns false, so a caller can log and fail in one statement.
bool report(const char* what)
{
    std::fprintf(stderr, "clip writer: %s\n", what);
    return false;
}

// Settings arrive through a plain function pointer plus a user pointer, so the callbacks cannot
// capture anything. They run before avcodec_open2, after which the settings are fixed.
bool openEncoder(AVFormatContext* format, AVCodecID id, Encoder& encoder, void (*configure)(AVCodecContext*, void*),
                 void* user)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec)
        return report("no encoder");
    encoder.stream = avformat_new_stream(format, nullptr);
    encoder.context = avcodec_alloc_context3(codec);
    if (!encoder.stream || !encoder.context)
        return report("out of memory");
    configure(encoder.context, user);
    // Some containers keep the codec's set-up data in their own header rather than in the packets.
    // The encoder has to know this before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder.context, codec, nullptr) < 0)
        return report("encoder refused its settings");
    // Only a request: the muxer may choose another time base when the header is written, which is
    // why drain rescales each packet.
    encoder.stream->time_base = encoder.context->time_base;
    return avcodec_parameters_from_context(encoder.stream->codecpar, encoder.context) >= 0;
}

// One frame may yield no packet or several, so this reads until the encoder has no more to give. A
// null frame starts the final flush, after which the encoder takes no further frames.
bool drain(AVFormatContext* format, Encoder& encoder, AVFrame* frame, AVPacket* packet, bool zeroed = false)
{
    if (avcodec_send_frame(encoder.context, frame) < 0)
        return report("encoding failed");
    while (avcodec_receive_packet(encoder.context, packet) >= 0) {
        if (zeroed) {
            // The packet's data may be shared, so it needs its own copy before being overwritten.
            // Size and timestamps stay, giving a well-formed container around blank picture data.
            if (av_packet_make_writable(packet) < 0)
                return report("out of memory");
            std::memset(packet->data, 0, static_cast<size_t>(packet->size));
        }
        // Converts encoder ticks to stream ticks: picture 5 at 25 frames per second becomes 200 if
        // the stream counts milliseconds.
        av_packet_rescale_ts(packet, encoder.context->time_base, encoder.stream->time_base);
        packet->stream_index = encoder.stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the same one can
        // serve the next pass.
        if (av_interleaved_write_frame(format, packet) < 0)
            return report("writing failed");
    }
    return true;
}

// Converts RGB to limited-range YUV, where luma runs from 16 to 235. White gives 235, 128, 128;
// pure red, 0xFF0000, gives 82, 90, 240.
void fillColour(AVFrame* frame, uint32_t rgb)
{
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    const auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
    const uint8_t y = clamp(16 + 0.257 * r + 0.504 * g + 0.098 * b);
    const uint8_t u = clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b);
    const uint8_t v = clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b);
    // Rows are linesize bytes apart, which can exceed the width because of alignment padding.
    for (int row = 0; row < frame->height; ++row)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][row * frame->linesize[0] + x] = y;
    // In YUV 4:2:0 each chroma sample covers a 2 by 2 block of pixels, so both planes have half
    // the width and height.
    for (int row = 0; row < frame->height / 2; ++row)
        for (int x = 0; x < frame->width / 2; ++x) {
            frame->data[1][row * frame->linesize[1] + x] = u;
            frame->data[2][row * frame->linesize[2] + x] = v;
        }
}

} // namespace

bool writeClip(const std::string& hostPath, const ClipSpec& spec)
{
    const bool asf = spec.kind == ClipSpec::Kind::Asf;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, asf ? "asf" : "avi", hostPath.c_str()) < 0)
        return report("no muxer");
    // Declared before the encoders, so it is destroyed after them. The file has to be closed
    // first, since freeing the format context loses the pointer to it.
    struct Closer {
        AVFormatContext* format;
        ~Closer()
        {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    } closer{format};

    Encoder video, audio;
    // A modifiable copy, because the callback's user pointer is not const.
    ClipSpec settings = spec;
    // Timed sound exists for AVI only; an ASF clip gets the plain tone whatever the spec says.
    const bool timed = spec.timedSound && !asf;
    if (!openEncoder(format, asf ? AV_CODEC_ID_WMV2 : AV_CODEC_ID_MPEG4, video,
                     [](AVCodecContext* c, void* user) {
                         const auto& s = *static_cast<ClipSpec*>(user);
                         c->width = s.width;
                         c->height = s.height;
                         c->time_base = AVRational{1, s.frameRate};
                         c->framerate = AVRational{s.frameRate, 1};
                         c->pix_fmt = AV_PIX_FMT_YUV420P;
                         // Key frames come at most four pictures apart, and without B-frames
                         // packets leave the encoder in display order.
                         c->gop_size = 4;
                         c->max_b_frames = 0;
                         c->bit_rate = 800000;
                         c->qmin = 2;
                         c->qmax = 4;
                     },
                     &settings))
        return false;
    int soundKind = asf ? 0 : timed ? 2 : 1;
    if (spec.sound &&
        !openEncoder(format, asf ? AV_CODEC_ID_WMAV2 : AV_CODEC_ID_PCM_S16LE, audio,
                     [](AVCodecContext* c, void* user) {
                         const int kind = *static_cast<int*>(user); // 0 asf, 1 avi, 2 avi timed
                         c->sample_rate = 22050;
                         // Only timed sound is stereo. The sample format below follows the
                         // encoder: float for WMA, 16-bit integers for PCM.
                         av_channel_layout_default(&c->ch_layout, kind == 2 ? 2 : 1);
                         c->sample_fmt = kind == 0 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
                         c->bit_rate = 64000;
                         c->time_base = AVRational{1, 22050};
                     },
                     &soundKind))
        return false;

    // Opened only after the encoders accept their settings, so a refusal there does not create or
    // truncate the file.
    if (avio_open(&format->pb, hostPath.c_str(), AVIO_FLAG_WRITE) < 0)
        return report("cannot create the file");
    if (avformat_write_header(format, nullptr) < 0)
        return report("header refused");

    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    struct Frees {
        AVFrame** frame;
        AVPacket** packet;
        ~Frees()
        {
            av_frame_free(frame);
            av_packet_free(packet);
        }
    } frees{&frame, &packet};
    // The buffer's size is worked out from these three fields, so they must be set before it is
    // requested.
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = spec.width;
    frame->height = spec.height;
    if (av_frame_get_buffer(frame, 0) < 0)
        return report("out of memory");

    // Each colour is held for framesPerColour pictures: 3 colours of 5 make 15, and picture 7 uses
    // colour 7 / 5 = 1.
    const int frames = static_cast<int>(spec.colours.size()) * spec.framesPerColour;
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the previous picture; this copies the buffer
        // if so, instead of painting over it.
        if (av_frame_make_writable(frame) < 0)
            return report("frame not writable");
        fillColour(frame, spec.colours[i / spec.framesPerColour]);
        frame->pts = i;
        if (!drain(format, video, frame, packet, spec.zeroedPictures))
            return false;
    }
    // Gets out the pictures the encoder has held back; without it the end of the clip could be
    // lost.
    if (!drain(format, video, nullptr, packet, spec.zeroedPictures))
        return false;

    if (audio.context) {
        AVFrame* sound = av_frame_alloc();
        struct SoundFree {
            AVFrame** f;
            ~SoundFree() { av_frame_free(f); }
        } soundFree{&sound};
        // PCM encoders report a frame size of 0 because they take any length, so 1024 is used for
        // them.
        const int perFrame = audio.context->frame_size > 0 ? audio.context->frame_size : 1024;
        // For 30 pictures at 15 per second this is 44100 samples. Blocks of 1024 then fit 43
        // times, and the last 68 samples are dropped.
        const int total = 22050 * frames / spec.frameRate;
        // Whole sound frames only, so that the sound never outlasts the pictures.
        for (int start = 0; start + perFrame <= total; start += perFrame) {
            // Set again on every pass because av_frame_unref below resets the frame's fields along
            // with its buffer.
            sound->format = audio.context->sample_fmt;
            sound->nb_samples = perFrame;
            sound->sample_rate = 22050;
            av_channel_layout_copy(&sound->ch_layout, &audio.context->ch_layout);
            if (av_frame_get_buffer(sound, 0) < 0)
                return report("out of memory");
            for (int s = 0; s < perFrame; ++s) {
                if (timed) {
                    // The level depends on the time since the start of the clip, not of the block,
                    // and goes to both interleaved channels.
                    const auto level = static_cast<int16_t>(timedSoundLevel((start + s) / 22050.0) * 32767);
                    reinterpret_cast<int16_t*>(sound->data[0])[2 * s] = level;
                    reinterpret_cast<int16_t*>(sound->data[0])[2 * s + 1] = level;
                    continue;
                }
                // A 440 Hz tone at a tenth of full scale, peaking near 3276 in 16-bit samples.
                const double value = 0.1 * std::sin(2 * M_PI * 440.0 * (start + s) / 22050.0);
                if (audio.context->sample_fmt == AV_SAMPLE_FMT_FLTP)
                    reinterpret_cast<float*>(sound->data[0])[s] = static_cast<float>(value);
                else
                    reinterpret_cast<int16_t*>(sound->data[0])[s] = static_cast<int16_t>(value * 32767);
            }
            // Counted in samples, matching the encoder's time base of 1/22050.
            sound->pts = start;
            // The result is kept so that the frame is released before any early return.
            const bool ok = drain(format, audio, sound, packet);
            av_frame_unref(sound);
            if (!ok)
                return false;
        }
        if (!drain(format, audio, nullptr, packet))
            return false;
    }
    // Completes the container, so it has to follow the flush of both encoders.
    return av_write_trailer(format) >= 0;
}

} // namespace testsupport
