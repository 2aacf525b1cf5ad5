// The clip player on FFmpeg: a worker thread reads packets, decodes them, waits for each
// frame's time and hands it to the sink; the sound goes to an OpenAL streaming source.
//
// The clock: while the sound plays, the position of the sound heard (the frames of the
// buffers played, plus the source's offset into the rest); otherwise, before the sound
// starts, once it has run dry or ended, and for a clip without sound, the wall clock on
// from the last position heard. So the pictures keep to the sound wherever the output
// takes it, and still move on when there is no sound to follow.
#define AL_ALEXT_PROTOTYPES
#include "platform/video/Video.h"

#include "platform/sound/Sound.h"
#include "platform/system/System.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <AL/al.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::video {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAudioBuffers = 6;
constexpr int kAudioRate = 44100;
constexpr int kAudioChannels = 2;
constexpr int kMaxEvents = 8;
// Samples one conversion can give; larger frames are converted in pieces.
constexpr int kPcmFrames = 8192;

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg's own messages never reach stderr: the latest error a thread met is kept, and
// the one line we write about the clip carries it.
struct LibraryMessage {
    char text[256];
    bool fresh;
};
thread_local LibraryMessage tLibraryMessage{};

void keepLibraryMessage(void* context, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[sizeof tLibraryMessage.text] = {};
    int printPrefix = 0;  // no "[name @ address]" in front
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == ' '))
        line[--length] = 0;
    if (length == 0)
        return;
    std::memcpy(tLibraryMessage.text, line, length + 1);
    tLibraryMessage.fresh = true;
}

void routeLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(keepLibraryMessage); });
}

// ": <the library's message>" when this thread met one since the last call, else "".
std::string takeLibraryMessage()
{
    if (!tLibraryMessage.fresh)
        return {};
    tLibraryMessage.fresh = false;
    return std::string(": ") + tLibraryMessage.text;
}

AVCodecContext* openDecoder(AVFormatContext* format, int index)
{
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    context->thread_count = 1;
    if (avcodec_parameters_to_context(context, parameters) < 0 || avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

class FFmpegClip final : public Clip {
public:
    ~FFmpegClip() override;

    bool openFile(const std::string& hostPath, int maxSize, std::string& error);

    const ClipInfo& info() const override { return info_; }
    void setSink(FrameSink* sink) override;
    bool run() override;
    bool pause() override;
    bool stop() override;
    State state() const override;
    bool rewind() override;
    bool takeEvent(int& code) override;
    void setVolume(long volume) override;

private:
    void work();
    // Reads and handles one packet; at the end drains the decoders and queues completion.
    void step();
    void decodeVideo(const AVPacket* packet);
    void decodeAudio(const AVPacket* packet);
    // Waits for the frame's time and shows it, or keeps it aside when it comes too late.
    void showFrame(AVFrame* frame);
    // At the end: shows the last frame kept aside, so that the clip ends on its last picture
    // even when a loaded machine ran the pictures late.
    void showLateFrame();
    double frameTime(const AVFrame* frame) const;
    void present(const AVFrame* frame, double seconds);
    void queueSound(const AVFrame* frame);
    void seekToStart();
    void fail();
    // Writes the clip's one line about damage met while it plays; later ones are dropped.
    void reportDamage(const char* what);

    // Under the lock. Reading the clock while the sound plays moves the wall clock's start
    // to the position heard.
    double clockSeconds();
    void pushEvent(int code);
    // Waits until the clock reaches `seconds` while running; false when the wait is cut
    // short by a stop, a seek or the end.
    bool waitForClock(std::unique_lock<std::mutex>& lock, double seconds);
    bool interrupted() const { return quit_ || seekPending_ || state_ == State::Stopped; }

    bool openSound();
    void closeSound();
    // The lock is held for these. Takes back the buffers the source has played.
    void reclaimPlayed();
    // Plays the source when it has buffers and the clip runs; a source that ran dry first
    // gives back what it played, so that it does not play it again.
    void resumeSound();
    // The position heard, in seconds of the clip; false while the source is not playing.
    bool soundPosition(double& seconds);
    void flushSound();

    ClipInfo info_;
    std::string hostPath_;
    bool damageReported_ = false;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    double videoTimeBase_ = 0;
    int64_t videoStart_ = 0;
    double frameSeconds_ = 1.0 / 30;
    SwsContext* scale_ = nullptr;
    SwrContext* resample_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* late_ = nullptr;  // the latest frame dropped as late, while none is shown after it
    std::vector<uint8_t> sample_;
    std::vector<int16_t> pcm_;
    FrameSink* sink_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
    State state_ = State::Stopped;
    bool quit_ = false;
    bool seekPending_ = false;
    bool atEnd_ = false;
    bool failed_ = false;
    bool firstFrame_ = true;
    double clockBase_ = 0;
    Clock::time_point runningSince_;
    int events_[kMaxEvents] = {};
    int eventHead_ = 0;
    int eventCount_ = 0;

    bool soundOpen_ = false;
    ALuint source_ = 0;
    ALuint buffers_[kAudioBuffers] = {};
    ALuint free_[kAudioBuffers] = {};  // the buffers not queued: free_[0 .. freeCount_)
    int freeCount_ = 0;
    // The frames of each queued buffer, oldest first, and of those played and taken back
    // since the sound started.
    int queuedFrames_[kAudioBuffers] = {};
    int queuedHead_ = 0;
    int queuedCount_ = 0;
    int64_t framesPlayed_ = 0;
    double soundStart_ = -1;  // the clip's time of the first sound queued; < 0 before
    double audioTimeBase_ = 0;
    float gain_ = 1.0f;
};

FFmpegClip::~FFmpegClip()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    closeSound();
    sws_freeContext(scale_);
    swr_free(&resample_);
    av_frame_free(&frame_);
    av_frame_free(&late_);
    av_packet_free(&packet_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    avformat_close_input(&format_);
}

bool FFmpegClip::openFile(const std::string& hostPath, int maxSize, std::string& error)
{
    hostPath_ = hostPath;
    takeLibraryMessage();
    int result = avformat_open_input(&format_, hostPath.c_str(), nullptr, nullptr);
    if (result < 0) {
        error = "cannot open " + hostPath + ": " + errorText(result) + takeLibraryMessage();
        return false;
    }
    if ((result = avformat_find_stream_info(format_, nullptr)) < 0) {
        error = "no streams in " + hostPath + ": " + errorText(result) + takeLibraryMessage();
        return false;
    }
    videoIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex_ < 0 || !(video_ = openDecoder(format_, videoIndex_))) {
        error = "no video decoder for " + hostPath + takeLibraryMessage();
        return false;
    }
    info_.width = video_->width;
    info_.height = video_->height;
    // The scaler asserts on what it cannot convert: refuse it before making one.
    if (info_.width <= 0 || info_.height <= 0 || info_.width > maxSize || info_.height > maxSize) {
        error = "video size " + std::to_string(info_.width) + "x" + std::to_string(info_.height) + " of " +
                hostPath + " unusable";
        return false;
    }
    if (video_->pix_fmt == AV_PIX_FMT_NONE) {
        error = "no pixel format in the video of " + hostPath;
        return false;
    }
    if (!sws_isSupportedInput(video_->pix_fmt)) {
        const char* name = av_get_pix_fmt_name(video_->pix_fmt);
        error = std::string("pixel format ") + (name ? name : "unknown") + " of " + hostPath + " not convertible";
        return false;
    }
    const AVStream* stream = format_->streams[videoIndex_];
    videoTimeBase_ = av_q2d(stream->time_base);
    videoStart_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational rate = av_guess_frame_rate(format_, const_cast<AVStream*>(stream), nullptr);
    if (rate.num > 0 && rate.den > 0)
        frameSeconds_ = 1.0 / av_q2d(rate);
    // The video's own duration where the container keeps it; the sound may run longer.
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        info_.durationSeconds = static_cast<double>(stream->duration) * videoTimeBase_;
    else if (format_->duration > 0) {
        // The container's span, less the time before the video's first frame.
        const double formatStart =
            format_->start_time != AV_NOPTS_VALUE ? static_cast<double>(format_->start_time) / AV_TIME_BASE : 0;
        const double lead = static_cast<double>(videoStart_) * videoTimeBase_ - formatStart;
        info_.durationSeconds = static_cast<double>(format_->duration) / AV_TIME_BASE - (lead > 0 ? lead : 0);
    }

    scale_ = sws_getContext(info_.width, info_.height, video_->pix_fmt, info_.width, info_.height, AV_PIX_FMT_BGR24,
                            SWS_POINT, nullptr, nullptr, nullptr);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    late_ = av_frame_alloc();
    if (!scale_ || !packet_ || !frame_ || !late_) {
        error = "out of memory for " + hostPath + takeLibraryMessage();
        return false;
    }
    sample_.resize(static_cast<size_t>(sampleStride(info_.width)) * static_cast<size_t>(info_.height));

    audioIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioIndex_ >= 0 && (audio_ = openDecoder(format_, audioIndex_))) {
        audioTimeBase_ = av_q2d(format_->streams[audioIndex_]->time_base);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&resample_, &stereo, AV_SAMPLE_FMT_S16, kAudioRate, &audio_->ch_layout,
                                audio_->sample_fmt, audio_->sample_rate, 0, nullptr) < 0 ||
            swr_init(resample_) < 0)
            swr_free(&resample_);
    }
    if (resample_) {
        pcm_.resize(static_cast<size_t>(kPcmFrames) * kAudioChannels);
        info_.hasSound = openSound();
    } else {
        avcodec_free_context(&audio_);
        audioIndex_ = -1;
    }
    worker_ = std::thread([this] { work(); });
    return true;
}

bool FFmpegClip::openSound()
{
    if (!sound::acquireOutput(false))
        return false;
    // Without a sound device the output is a loopback device: heard by no one, and drained
    // only as fast as someone renders it, perhaps never, which would hold the worker at
    // the first full queue and the pictures at the first position. The clip then plays
    // silent, by its own clock.
    if (!sound::outputIsDrained()) {
        sound::releaseOutput();
        return false;
    }
    alGetError();
    alGenSources(1, &source_);
    alGenBuffers(kAudioBuffers, buffers_);
    if (alGetError() != AL_NO_ERROR) {
        sound::releaseOutput();
        return false;
    }
    alSourcef(source_, AL_GAIN, gain_);
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    // A film's stereo reaches the speakers as it was mixed, not panned as a sound in space.
    if (alIsExtensionPresent("AL_SOFT_direct_channels"))
        alSourcei(source_, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    soundOpen_ = true;
    flushSound();
    return true;
}

void FFmpegClip::closeSound()
{
    if (!soundOpen_)
        return;
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
    alDeleteBuffers(kAudioBuffers, buffers_);
    soundOpen_ = false;
    sound::releaseOutput();
}

void FFmpegClip::reclaimPlayed()
{
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && queuedCount_ > 0; --processed) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        free_[freeCount_++] = buffer;
        framesPlayed_ += queuedFrames_[queuedHead_];
        queuedHead_ = (queuedHead_ + 1) % kAudioBuffers;
        --queuedCount_;
    }
}

void FFmpegClip::resumeSound()
{
    if (!soundOpen_ || state_ != State::Running)
        return;
    ALint playing = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &playing);
    if (playing == AL_PLAYING)
        return;
    if (playing == AL_STOPPED)
        reclaimPlayed();
    if (queuedCount_ > 0)
        alSourcePlay(source_);
}

bool FFmpegClip::soundPosition(double& seconds)
{
    if (!soundOpen_ || soundStart_ < 0)
        return false;
    ALint playing = 0, offset = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &playing);
    if (playing != AL_PLAYING)
        return false;
    // The offset counts from the oldest buffer still queued, played or not.
    alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
    seconds = soundStart_ + static_cast<double>(framesPlayed_ + offset) / kAudioRate;
    return true;
}

void FFmpegClip::flushSound()
{
    if (!soundOpen_)
        return;
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    for (int i = 0; i < kAudioBuffers; ++i)
        free_[i] = buffers_[i];
    freeCount_ = kAudioBuffers;
    queuedHead_ = queuedCount_ = 0;
    framesPlayed_ = 0;
    soundStart_ = -1;
}

void FFmpegClip::setSink(FrameSink* sink)
{
    std::lock_guard lock(mutex_);
    sink_ = sink;
}

bool FFmpegClip::run()
{
    std::lock_guard lock(mutex_);
    if (state_ != State::Running) {
        state_ = State::Running;
        runningSince_ = Clock::now();
        resumeSound();
    }
    wake_.notify_all();
    return true;
}

bool FFmpegClip::pause()
{
    std::lock_guard lock(mutex_);
    if (state_ == State::Running) {
        clockBase_ = clockSeconds();
        if (soundOpen_)
            alSourcePause(source_);
    }
    state_ = State::Paused;
    wake_.notify_all();
    return true;
}

bool FFmpegClip::stop()
{
    std::lock_guard lock(mutex_);
    if (state_ != State::Stopped) {
        state_ = State::Stopped;
        // The next run plays from the start.
        seekPending_ = true;
        if (soundOpen_)
            alSourceStop(source_);
    }
    wake_.notify_all();
    return true;
}

State FFmpegClip::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

bool FFmpegClip::rewind()
{
    std::lock_guard lock(mutex_);
    seekPending_ = true;
    wake_.notify_all();
    return true;
}

bool FFmpegClip::takeEvent(int& code)
{
    std::lock_guard lock(mutex_);
    if (eventCount_ == 0)
        return false;
    code = events_[eventHead_];
    eventHead_ = (eventHead_ + 1) % kMaxEvents;
    --eventCount_;
    return true;
}

void FFmpegClip::setVolume(long volume)
{
    std::lock_guard lock(mutex_);
    gain_ = volume <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, static_cast<double>(volume) / 2000.0));
    if (soundOpen_)
        alSourcef(source_, AL_GAIN, gain_);
}

double FFmpegClip::clockSeconds()
{
    if (state_ != State::Running)
        return clockBase_;
    const Clock::time_point now = Clock::now();
    double heard = 0;
    if (soundPosition(heard)) {
        clockBase_ = heard;
        runningSince_ = now;
        return heard;
    }
    return clockBase_ + std::chrono::duration<double>(now - runningSince_).count();
}

void FFmpegClip::pushEvent(int code)
{
    // A full queue drops the oldest: the owner takes one event an update.
    if (eventCount_ == kMaxEvents) {
        eventHead_ = (eventHead_ + 1) % kMaxEvents;
        --eventCount_;
    }
    events_[(eventHead_ + eventCount_) % kMaxEvents] = code;
    ++eventCount_;
}

bool FFmpegClip::waitForClock(std::unique_lock<std::mutex>& lock, double seconds)
{
    while (!interrupted()) {
        if (state_ == State::Running) {
            const double ahead = seconds - clockSeconds();
            if (ahead <= 0)
                return true;
            // The sound's position moves by itself and wakes no one: look again soon.
            wake_.wait_for(lock, std::chrono::duration<double>(soundOpen_ ? std::min(ahead, 0.005) : ahead));
        } else {
            wake_.wait(lock);
        }
    }
    return false;
}

void FFmpegClip::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || seekPending_ || (state_ == State::Running && !atEnd_ && !failed_); });
        if (quit_)
            return;
        if (seekPending_) {
            seekPending_ = false;
            lock.unlock();
            seekToStart();
            lock.lock();
            continue;
        }
        lock.unlock();
        step();
        if (tLibraryMessage.fresh)
            reportDamage("damaged data");
        lock.lock();
    }
}

void FFmpegClip::step()
{
    const int result = av_read_frame(format_, packet_);
    if (result == AVERROR_EOF) {
        decodeVideo(nullptr);
        showLateFrame();
        if (audio_)
            decodeAudio(nullptr);
        std::lock_guard lock(mutex_);
        if (!seekPending_ && !failed_ && state_ != State::Stopped) {
            atEnd_ = true;
            pushEvent(kEventComplete);
        }
        return;
    }
    if (result < 0) {
        fail();
        return;
    }
    if (packet_->stream_index == videoIndex_)
        decodeVideo(packet_);
    else if (packet_->stream_index == audioIndex_)
        decodeAudio(packet_);
    av_packet_unref(packet_);
}

void FFmpegClip::decodeVideo(const AVPacket* packet)
{
    const int sent = avcodec_send_packet(video_, packet);
    if (sent < 0 && sent != AVERROR_EOF) {
        fail();
        return;
    }
    while (avcodec_receive_frame(video_, frame_) >= 0) {
        showFrame(frame_);
        av_frame_unref(frame_);
    }
}

void FFmpegClip::decodeAudio(const AVPacket* packet)
{
    if (avcodec_send_packet(audio_, packet) < 0)
        return;  // a bad sound packet loses that sound only
    while (avcodec_receive_frame(audio_, frame_) >= 0) {
        queueSound(frame_);
        av_frame_unref(frame_);
    }
}

double FFmpegClip::frameTime(const AVFrame* frame) const
{
    const int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : videoStart_;
    return static_cast<double>(stamp - videoStart_) * videoTimeBase_;
}

void FFmpegClip::showFrame(AVFrame* frame)
{
    const double seconds = frameTime(frame);
    {
        std::unique_lock lock(mutex_);
        // Late frames are dropped; the first one after a start is always shown.
        if (!firstFrame_ && clockSeconds() > seconds + frameSeconds_) {
            av_frame_unref(late_);
            av_frame_move_ref(late_, frame);
            return;
        }
        if (!waitForClock(lock, seconds))
            return;
        firstFrame_ = false;
    }
    av_frame_unref(late_);
    present(frame, seconds);
}

void FFmpegClip::showLateFrame()
{
    if (!late_->buf[0])
        return;
    const double seconds = frameTime(late_);
    bool show;
    {
        std::unique_lock lock(mutex_);
        show = waitForClock(lock, seconds);
    }
    if (show)
        present(late_, seconds);
    av_frame_unref(late_);
}

void FFmpegClip::present(const AVFrame* frame, double seconds)
{
    uint8_t* bottomRow = sample_.data() + static_cast<size_t>(info_.height - 1) * sampleStride(info_.width);
    uint8_t* planes[1] = {bottomRow};
    const int strides[1] = {-sampleStride(info_.width)};
    sws_scale(scale_, frame->data, frame->linesize, 0, info_.height, planes, strides);
    FrameSink* sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (sink)
        sink->renderSample(sample_.data(), sample_.size(), seconds);
}

void FFmpegClip::queueSound(const AVFrame* frame)
{
    if (soundOpen_) {
        std::lock_guard lock(mutex_);
        if (soundStart_ < 0) {
            const int64_t stamp = frame->best_effort_timestamp;
            soundStart_ = stamp == AV_NOPTS_VALUE
                              ? 0.0
                              : std::max(0.0, static_cast<double>(stamp) * audioTimeBase_ -
                                                  static_cast<double>(videoStart_) * videoTimeBase_);
        }
    }
    const uint8_t** input = const_cast<const uint8_t**>(frame->extended_data);
    int inputFrames = frame->nb_samples;
    for (;;) {
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm_.data())};
        const int frames = swr_convert(resample_, out, kPcmFrames, input, inputFrames);
        input = nullptr;
        inputFrames = 0;
        if (frames <= 0 || !soundOpen_)
            return;
        std::unique_lock lock(mutex_);
        for (;;) {
            // Before queueing: a source that ran dry has played all it holds.
            reclaimPlayed();
            if (freeCount_ > 0)
                break;
            resumeSound();
            if (interrupted())
                return;
            wake_.wait_for(lock, std::chrono::milliseconds(5));
        }
        const ALuint buffer = free_[--freeCount_];
        alBufferData(buffer, AL_FORMAT_STEREO16, pcm_.data(), frames * kAudioChannels * 2, kAudioRate);
        alSourceQueueBuffers(source_, 1, &buffer);
        queuedFrames_[(queuedHead_ + queuedCount_) % kAudioBuffers] = frames;
        ++queuedCount_;
        if (state_ == State::Running) {
            ALint playing = 0;
            alGetSourcei(source_, AL_SOURCE_STATE, &playing);
            if (playing != AL_PLAYING)
                alSourcePlay(source_);
        }
        if (frames < kPcmFrames)
            return;
    }
}

void FFmpegClip::seekToStart()
{
    av_seek_frame(format_, videoIndex_, videoStart_, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(video_);
    av_frame_unref(late_);
    if (audio_)
        avcodec_flush_buffers(audio_);
    std::lock_guard lock(mutex_);
    if (resample_)
        swr_init(resample_);
    flushSound();
    atEnd_ = false;
    failed_ = false;
    firstFrame_ = true;
    clockBase_ = 0;
    runningSince_ = Clock::now();
}

void FFmpegClip::fail()
{
    reportDamage("playing stopped");
    std::lock_guard lock(mutex_);
    failed_ = true;
    pushEvent(kEventErrorAbort);
}

void FFmpegClip::reportDamage(const char* what)
{
    const std::string detail = takeLibraryMessage();
    if (damageReported_)
        return;
    damageReported_ = true;
    platform::debugOutput("video: " + hostPath_ + ": " + what + detail + "\n");
}

} // namespace

std::unique_ptr<Clip> Clip::open(const std::string& hostPath, int maxSize, std::string& error)
{
    routeLibraryMessages();
    auto clip = std::make_unique<FFmpegClip>();
    if (!clip->openFile(hostPath, maxSize, error))
        return nullptr;
    return clip;
}

} // namespace platform::video
