// The process's one OpenAL device and context. The default device is used when it
// opens; otherwise (and for the no-sound output) a loopback device that the event
// system's update, or a test, renders.
#define AL_ALEXT_PROTOTYPES
#include "platform/sound/SoundLocal.h"

#include "platform/system/System.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace sound {

namespace {

struct OutputState {
    std::mutex lock;
    int users = 0;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    bool callerRenders = false; // a loopback device its caller renders as it goes
    bool efx = false;
    OutputMode mode = OutputMode::Default;
    bool refillInUpdate = false;
    int initFailure = kOk;
    int retryFailure = kOk;
    // The loopback device is only ever asked for whole multiples of kRenderQuantum frames:
    // its reverb, while cross-fading to new parameters, loops without end (and writes past
    // its buffers) once a render has left the fade off that quantum. The frames of a
    // quantum that a caller did not take wait here for the next render.
    float carry[2 * 4] = {};
    int carried = 0;
};

constexpr int kRenderQuantum = 4;

OutputState& output()
{
    static OutputState state;
    return state;
}

// The sound library and the ALSA library it probes write their own lines to stderr when
// no device opens (nine of them without a sound card); we write one of our own instead.
// The library reads its log level when first used, so it is set while static objects are
// made, before any thread runs; a level the user set is kept.
const bool gLibraryLogQuiet = setenv("ALSOFT_LOGLEVEL", "0", 0) == 0;

void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA's error handler is process-wide: set on the library the sound library will load.
void quietAlsa()
{
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static const bool done = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!alsa)
            return false;
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(dropAlsaMessage);
        return true;  // kept loaded: the handler lives in it
    }();
    (void)done;
}

bool openLoopback(OutputState& o)
{
    o.device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!o.device)
        return false;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, kOutputRate,
                                 ALC_HRTF_SOFT, ALC_FALSE,
                                 ALC_MAX_AUXILIARY_SENDS, 1,
                                 0};
    o.context = alcCreateContext(o.device, attributes);
    if (!o.context) {
        alcCloseDevice(o.device);
        o.device = nullptr;
        return false;
    }
    o.loopback = true;
    return true;
}

bool openDefault(OutputState& o)
{
    o.device = alcOpenDevice(nullptr);
    if (!o.device)
        return false;
    const ALCint attributes[] = {ALC_FREQUENCY, kOutputRate, ALC_MAX_AUXILIARY_SENDS, 1, 0};
    o.context = alcCreateContext(o.device, attributes);
    if (!o.context) {
        alcCloseDevice(o.device);
        o.device = nullptr;
        return false;
    }
    o.loopback = false;
    return true;
}

} // namespace

bool acquireOutput(bool noSound)
{
    OutputState& o = output();
    std::lock_guard<std::mutex> lock(o.lock);
    if (o.users > 0) {
        ++o.users;
        return true;
    }
    bool opened = false;
    if (!noSound && o.mode == OutputMode::Default) {
        quietAlsa();
        opened = openDefault(o);
        if (!opened)
            platform::debugOutput("sound: no sound device: sound is off\n");
    }
    if (!opened && !openLoopback(o))
        return false;
    alcMakeContextCurrent(o.context);
    o.callerRenders = o.loopback && o.mode == OutputMode::CallerRenders;
    o.efx = alcIsExtensionPresent(o.device, "ALC_EXT_EFX") == ALC_TRUE;
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    o.users = 1;
    return true;
}

void releaseOutput()
{
    OutputState& o = output();
    std::lock_guard<std::mutex> lock(o.lock);
    if (o.users == 0 || --o.users > 0)
        return;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(o.context);
    alcCloseDevice(o.device);
    o.context = nullptr;
    o.device = nullptr;
    o.loopback = false;
    o.callerRenders = false;
    o.efx = false;
    o.carried = 0;
}

bool outputIsLoopback()
{
    OutputState& o = output();
    std::lock_guard<std::mutex> lock(o.lock);
    return o.users > 0 && o.loopback;
}

bool outputIsDrained()
{
    OutputState& o = output();
    std::lock_guard<std::mutex> lock(o.lock);
    return o.users > 0 && (!o.loopback || o.callerRenders);
}

bool outputHasEfx()
{
    OutputState& o = output();
    std::lock_guard<std::mutex> lock(o.lock);
    return o.efx;
}

void setOutputMode(OutputMode mode)
{
    OutputState& o = output();
    std::lock_guard<std::mutex> lock(o.lock);
    o.mode = mode;
}

OutputMode outputMode()
{
    OutputState& o = output();
    std::lock_guard<std::mutex> lock(o.lock);
    return o.mode;
}

void setRefillInUpdate(bool inUpdate)
{
    OutputState& o = output();
    std::lock_guard<std::mutex> lock(o.lock);
    o.refillInUpdate = inUpdate;
}

bool outputRefillsInUpdate()
{
    OutputState& o = output();
    std::lock_guard<std::mutex> lock(o.lock);
    return o.refillInUpdate;
}

bool renderOutput(float* samples, int frames)
{
    OutputState& o = output();
    if (frames < 0)
        return false;
    // In pieces, with the streams refilled between them as the stream thread would in
    // real time.
    constexpr int kPiece = 1024;
    for (int done = 0; done < frames;) {
        int piece = 0;
        {
            std::lock_guard<std::mutex> lock(o.lock);
            if (o.users == 0 || !o.loopback)
                return false;
            float* out = samples + size_t(done) * 2;
            if (o.carried > 0) {
                piece = std::min(o.carried, frames - done);
                std::memcpy(out, o.carry, size_t(piece) * 2 * sizeof(float));
                o.carried -= piece;
                std::memmove(o.carry, o.carry + piece * 2, size_t(o.carried) * 2 * sizeof(float));
            } else if (frames - done >= kRenderQuantum) {
                piece = std::min(kPiece, frames - done) / kRenderQuantum * kRenderQuantum;
                alcRenderSamplesSOFT(o.device, out, piece);
            } else {
                piece = frames - done;
                alcRenderSamplesSOFT(o.device, o.carry, kRenderQuantum);
                std::memcpy(out, o.carry, size_t(piece) * 2 * sizeof(float));
                o.carried = kRenderQuantum - piece;
                std::memmove(o.carry, o.carry + piece * 2, size_t(o.carried) * 2 * sizeof(float));
            }
        }
        done += piece;
        refillAfterRender();
    }
    return true;
}

void failNextInit(int error, int retryError)
{
    OutputState& o = output();
    std::lock_guard<std::mutex> lock(o.lock);
    o.initFailure = error;
    o.retryFailure = retryError;
}

int takeInitFailure(int& retryError)
{
    OutputState& o = output();
    std::lock_guard<std::mutex> lock(o.lock);
    const int error = o.initFailure;
    retryError = o.retryFailure;
    o.initFailure = kOk;
    o.retryFailure = kOk;
    return error;
}

} // namespace sound
