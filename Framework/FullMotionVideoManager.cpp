/*
 * Keeps a list of open videos, so that asking twice for one name gives the same object with
 * another reference. openShared searches that list first and calls the virtual openVideo only when
 * nothing matches; the version here returns null, so a derived manager has to supply the videos. A
 * pause is recorded in the manager and also as a flag on each video it stopped, so that resuming
 * leaves alone a video paused by other means.
 */
#include "Framework/FullMotionVideoManager.h"

#include "Framework/FullMotionVideo.h"

namespace {

FullMotionVideoManager gDefaultVideoManager;

// The name after the last backslash or slash.
const char* fileNamePart(const char* name)
{
    // A name that ends in a separator gives an empty string, and one without a separator is
    // returned whole.
    const char* part = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/')
            part = p + 1;
    return part;
}

} // namespace

FullMotionVideoManager* gVideoManager = &gDefaultVideoManager;

FullMotionVideo* FullMotionVideoManager::openVideo(const char*, int32_t, int32_t)
{
    return nullptr;
}

FullMotionVideoManager::~FullMotionVideoManager()
{
    // In a destructor this call reaches this class's destroyAll, not an override, because the
    // derived part is already gone.
    destroyAll();
}

void FullMotionVideoManager::init()
{
    initialised_ = true;
}

void FullMotionVideoManager::updateAll()
{
    if (paused_)
        return;
    for (int i = 0; i < videos_.count; ++i)
        video(i)->update();
}

void FullMotionVideoManager::destroyAll()
{
    while (videos_.count > 0) {
        // The video leaves the list before it is deleted, so the forget call from its destructor
        // has nothing left to take off.
        FullMotionVideo* last = video(videos_.count - 1);
        videos_.remove(last);
        delete last;
    }
    videos_.release();
}

void FullMotionVideoManager::setPaused(bool paused)
{
    if (paused == paused_)
        return;
    paused_ = paused;
    for (int i = 0; i < videos_.count; ++i) {
        FullMotionVideo* v = video(i);
        if (paused) {
            if (v->getState() == FullMotionVideo::kPlaying) {
                v->flags |= FullMotionVideo::kPausedByManager;
                v->togglePause();
            }
        } else if (v->flags & FullMotionVideo::kPausedByManager) {
            // A flagged video that has since left the paused state is not started again, but it
            // still loses the flag.
            if (v->getState() == FullMotionVideo::kPaused)
                v->play();
            v->flags &= ~FullMotionVideo::kPausedByManager;
        }
    }
}

bool FullMotionVideoManager::isPaused() const
{
    return paused_;
}

void FullMotionVideoManager::setOpenParams(int32_t a, int32_t b)
{
    openParamA_ = a;
    openParamB_ = b;
}

void FullMotionVideoManager::setSpareValue(int32_t value)
{
    spareValue_ = value;
}

int32_t FullMotionVideoManager::getSpareValue() const
{
    return spareValue_;
}

void FullMotionVideoManager::notify(void* argument)
{
    if (callback_)
        callback_(callbackUser_, argument);
}

const char* FullMotionVideoManager::getExtension(int) const
{
    return nullptr;
}

FullMotionVideo* FullMotionVideoManager::openShared(const char* name, int32_t flags, int32_t extra)
{
    if (!name)
        return nullptr;
    if (FullMotionVideo* open = findVideo(name)) {
        open->addRef();
        return open;
    }
    FullMotionVideo* video = openVideo(name, flags, extra);
    if (!video)
        return nullptr;
    // Kept so that a later request by the same name finds this video even when its path reads
    // differently.
    video->setOpenedName(name);
    pushPointer(videos_, video);
    return video;
}

FullMotionVideo* FullMotionVideoManager::findVideo(const char* name) const
{
    for (int i = 0; i < videos_.count; ++i) {
        const FullMotionVideo* v = video(i);
        if (compareNoCase(v->path(), name) == 0 || compareNoCase(v->shortName(), name) == 0 ||
            (v->openedName()[0] && compareNoCase(v->openedName(), name) == 0))
            return video(i);
    }
    // Runs only after the whole list failed the full comparison, so an exact match late in the
    // list beats a file-name match early in it. Folders are ignored here: "a/intro.x" finds an
    // open "b/intro.x".
    const char* part = fileNamePart(name);
    for (int i = 0; i < videos_.count; ++i)
        if (compareNoCase(fileNamePart(video(i)->path()), part) == 0)
            return video(i);
    return nullptr;
}

void FullMotionVideoManager::setCompletionCallback(Callback callback, void* user)
{
    callback_ = callback;
    callbackUser_ = user;
}

void FullMotionVideoManager::getOpenParams(int32_t& a, int32_t& b) const
{
    const bool another = videos_.count > 0;
    a = another ? 0 : openParamA_;
    b = another ? 0 : openParamB_;
}

void FullMotionVideoManager::forget(FullMotionVideo* video)
{
    videos_.remove(video);
}
