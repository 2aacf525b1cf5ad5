/*
 * Holds a video's flags and names in fixed buffers, cutting text that is too long, and deletes the
 * object when its last reference goes.
 */
#include "Framework/FullMotionVideo.h"

#include "Framework/FullMotionVideoManager.h"
#include "Framework/String.h"

#include <cstring>

namespace {

void copyCut(char* out, int size, const char* text, size_t length)
{
    const size_t n = length < static_cast<size_t>(size - 1) ? length : static_cast<size_t>(size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

} // namespace

FullMotionVideo::~FullMotionVideo()
{
    if (gVideoManager)
        gVideoManager->forget(this);
}

bool FullMotionVideo::open(const char* path, int32_t openFlags, int32_t, int32_t)
{
    flags = openFlags;
    copyCut(path_, kPathSize, path, std::strlen(path));
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    // Searched from the file name on, so a dot in a folder is ignored: "v1.2\intro.a.b" gives
    // "intro.a".
    const char* dot = std::strrchr(name, '.');
    copyCut(shortName_, kShortNameSize, name, dot ? static_cast<size_t>(dot - name) : std::strlen(name));
    return true;
}

void FullMotionVideo::release()
{
    // The count starts at 1, so the creator owes one release too.
    if (--refCount_ <= 0)
        delete this;
}

void FullMotionVideo::setOpenedName(const char* name)
{
    copyCut(openedName_, kPathSize, name, std::strlen(name));
}
