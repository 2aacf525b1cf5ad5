// Streamed sounds: each playing stream keeps a few OpenAL buffers queued and refilled
// from its file, on the stream thread (or, when told so, in update). A stream that runs
// dry before its end is starving until it is refilled and playing again.
#define AL_ALEXT_PROTOTYPES
#include "platform/sound/SystemLocal.h"

#include <AL/al.h>
#include <AL/alext.h>
#include <sndfile.h>

#include <chrono>

namespace sound {

// Feeds long sounds to OpenAL sources a chunk at a time. openStream, reached from startInstance,
// opens the file and queues the first buffers; refillStreams then recycles played buffers, from
// the stream thread or from update, and streamEnded tells advance when the last one has been
// heard. closeStream takes it all down and needs the source still to exist. The Stream record
// hangs off its Instance and is touched by both threads, so these calls belong under the state
// lock.
constexpr int kStreamBuffers = 4;
// Four such buffers hold 16384 frames, about 341 ms at 48 kHz, which leaves a late wake-up of the
// stream thread plenty of room beside its 10 ms wait.
constexpr int kStreamChunk = 4096; // frames a buffer holds

struct Stream {
    SNDFILE* file = nullptr;
    int channels = 0;
    int rate = 0;
    int64_t frames = 0;
    bool loop = false;
    ALuint buffers[kStreamBuffers] = {};
    int bufferFrames[kStreamBuffers] = {};
    int queued = 0;
    float* chunk = nullptr;
    // Frames in buffers already taken back; streamPosition adds the source's offset into what is
    // still queued.
    int64_t doneFrames = 0;
    // The file has no more to give, though queued buffers may still be playing.
    bool eof = false;
    bool starving = false;
    bool reported = false;  // an update has seen the starving state
    bool restarted = false; // refilled and playing again since it starved
};

// Recursive, because callbacks run with the state locked and may call the event functions, which
// lock it again on the same thread.
std::recursive_mutex& stateMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

namespace {

// Reads up to one chunk, wrapping to the start for a looping stream.
sf_count_t readChunk(Stream& s)
{
    // Two attempts let a loop join its end to its start: with 3000 frames left the first read
    // gives 3000 and the second 1096 from the beginning. A looping file of 1000 frames yields a
    // short chunk of 2000, so callers must use the returned count.
    sf_count_t total = 0;
    for (int attempt = 0; attempt < 2 && total < kStreamChunk; ++attempt) {
        const sf_count_t got = sf_readf_float(s.file, s.chunk + total * s.channels, kStreamChunk - total);
        if (got > 0)
            total += got;
        if (total < kStreamChunk) {
            if (!s.loop)
                break;
            sf_seek(s.file, 0, SEEK_SET);
        }
    }
    return total;
}

// The slot's buffer must be off the queue, since OpenAL refuses new data for a buffer in use.
// False means nothing was queued.
bool fillAndQueue(Stream& s, ALuint source, int slot)
{
    if (s.eof)
        return false;
    const sf_count_t frames = readChunk(s);
    if (frames <= 0) {
        s.eof = true;
        return false;
    }
    // A short chunk is the last one of a sound that does not loop. A file ending exactly on a
    // chunk border is noticed by the next read, which returns nothing.
    if (!s.loop && frames < kStreamChunk)
        s.eof = true;
    alBufferData(s.buffers[slot], s.channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32, s.chunk,
                 ALsizei(frames * s.channels * sizeof(float)), s.rate);
    s.bufferFrames[slot] = int(frames);
    alSourceQueueBuffers(source, 1, &s.buffers[slot]);
    ++s.queued;
    return true;
}

int slotOf(const Stream& s, ALuint buffer)
{
    for (int i = 0; i < kStreamBuffers; ++i) {
        if (s.buffers[i] == buffer)
            return i;
    }
    return -1;
}

// Takes back the buffers played through and fills them again.
void refill(Stream& s, ALuint source)
{
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        const int slot = slotOf(s, buffer);
        if (slot < 0)
            continue;
        --s.queued;
        // Moves the position base on by what was really in the buffer. For a loop of 10000 frames,
        // three full chunks make 12288, kept as 2288.
        s.doneFrames += s.bufferFrames[slot];
        if (s.loop && s.frames > 0)
            s.doneFrames %= s.frames;
        fillAndQueue(s, source, slot);
    }
}

// A source stops by itself when its queue runs out; before the end of the file that means the
// refill came too late.
bool isDry(const Stream& s, ALuint source)
{
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_STOPPED && !s.eof;
}

} // namespace

void refillAfterRender()
{
    StateLock lock;
    if (gState && gState->initialised && !gState->refillInUpdate)
        gState->refillStreams(false);
}

bool SystemState::openStream(Instance& instance, const SoundEntry& sound)
{
    closeStream(instance);
    SF_INFO info{};
    SNDFILE* file = sf_open(sound.hostPath.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    // Buffer formats and millisecond positions are worked out from the project's record, so a file
    // that no longer matches it is refused.
    if (info.channels != sound.channels || info.samplerate != sound.rate) {
        sf_close(file);
        return false;
    }
    Stream* s = nullptr;
    try {
        s = make<Stream>();
    } catch (const std::bad_alloc&) {
        sf_close(file);
        return false;
    }
    s->file = file;
    s->channels = info.channels;
    s->rate = info.samplerate;
    s->frames = info.frames;
    s->loop = instance.def->loop;
    s->chunk = static_cast<float*>(memAlloc(size_t(kStreamChunk) * size_t(info.channels) * sizeof(float)));
    // From here the instance owns the stream and closeStream cleans up; the failures above had to
    // close the file themselves.
    instance.stream = s;
    if (!s->chunk) {
        closeStream(instance);
        return false;
    }
    alGenBuffers(kStreamBuffers, s->buffers);
    for (int i = 0; i < kStreamBuffers; ++i)
        fillAndQueue(*s, instance.source, i);
    if (s->queued == 0) {
        closeStream(instance);
        return false;
    }
    return true;
}

void SystemState::closeStream(Instance& instance)
{
    Stream* s = instance.stream;
    if (!s)
        return;
    // The order matters: OpenAL does not delete buffers that a source still holds, and clearing
    // AL_BUFFER on a stopped source empties its queue. Names still 0, after a failed openStream,
    // are ignored by the delete.
    alSourceStop(instance.source);
    alSourcei(instance.source, AL_BUFFER, 0);
    alDeleteBuffers(kStreamBuffers, s->buffers);
    if (s->file)
        sf_close(s->file);
    memFree(s->chunk);
    destroy(s);
    instance.stream = nullptr;
}

int64_t SystemState::streamPosition(const Instance& instance) const
{
    const Stream& s = *instance.stream;
    ALint offset = 0;
    alGetSourcei(instance.source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the start of the oldest queued buffer, so 8192 frames done and an
    // offset of 1000 give frame 9192.
    int64_t frame = s.doneFrames + offset;
    if (s.loop && s.frames > 0)
        frame %= s.frames;
    return std::min(frame, s.frames);
}

bool SystemState::streamEnded(Instance& instance)
{
    Stream& s = *instance.stream;
    if (s.starving && !refillInUpdate) {
        // Seen by one update, then cleared by the next once the thread restarted it.
        if (s.reported && s.restarted)
            s.starving = false;
        else
            s.reported = true;
    }
    if (!s.eof)
        return false;
    ALint state = 0;
    ALint processed = 0;
    alGetSourcei(instance.source, AL_SOURCE_STATE, &state);
    alGetSourcei(instance.source, AL_BUFFERS_PROCESSED, &processed);
    // Reaching the end of the file is not enough: the queue must also have played out, or the tail
    // would be cut off.
    return state == AL_STOPPED && processed >= s.queued;
}

bool SystemState::streamStarving(const Instance& instance) const
{
    return instance.stream && instance.stream->starving;
}

void SystemState::refillStreams(bool fromUpdate)
{
    for (Instance& instance : instances) {
        if (!instance.id || !instance.playing || !instance.stream)
            continue;
        Stream& s = *instance.stream;
        if (fromUpdate) {
            // A stream found dry stays starving for this update and is refilled by the next.
            if (s.starving) {
                refill(s, instance.source);
                s.starving = false;
                alSourcePlay(instance.source);
                // alSourcePlay ignores our pause flags, so a paused event is paused again at once.
                if (pausedNow(instance))
                    alSourcePause(instance.source);
            } else if (isDry(s, instance.source)) {
                s.starving = true;
            } else {
                refill(s, instance.source);
            }
            continue;
        }
        if (isDry(s, instance.source) && !s.starving) {
            s.starving = true;
            s.reported = false;
            s.restarted = false;
        }
        // Refilling comes before the restart, because a play on an empty queue would stop again
        // immediately.
        refill(s, instance.source);
        if (s.starving && !s.restarted && s.queued > 0) {
            alSourcePlay(instance.source);
            if (pausedNow(instance))
                alSourcePause(instance.source);
            s.restarted = true;
        }
    }
}

void SystemState::startStreamThread()
{
    quitStreams = false;
    streamThread = std::thread([this] {
        std::unique_lock<std::mutex> lock(wakeLock);
        while (!quitStreams) {
            wake.wait_for(lock, std::chrono::milliseconds(10));
            if (quitStreams)
                break;
            // wakeLock is let go before the state lock is taken, so a stop request never waits for
            // a refill to set its flag.
            lock.unlock();
            {
                StateLock state;
                refillStreams(false);
            }
            lock.lock();
        }
    });
}

void SystemState::stopStreamThread()
{
    if (!streamThread.joinable())
        return;
    {
        // Setting the flag under wakeLock keeps the wake-up from slipping in between the thread's
        // check and its wait. The caller must not hold the state lock here, or the join could wait
        // forever.
        std::lock_guard<std::mutex> lock(wakeLock);
        quitStreams = true;
    }
    wake.notify_all();
    streamThread.join();
}

} // namespace sound
