// The platform's video manager: finds the file for a video name among its language,
// region and PAL variants and opens it with a DSVideo. The game's start-up installs it
// into gVideoManager.
#pragma once

#include "Framework/FullMotionVideoManager.h"

#include <cstdint>

struct FileInfo;

class Win32FullMotionVideoManager : public FullMotionVideoManager {
public:
    // Format codes of the found file's extension.
    enum Format : int { None = 0, H4M = 1, THP = 2, BIK = 3, WMV = 4, MPG = 5, AVI = 6, PAM = 7 };

    ~Win32FullMotionVideoManager() override;

    // Resolves the name and plays it with a DSVideo; only ".WMV"/".XMV" and ".AVI" files
    // play. The extra value is not used.
    FullMotionVideo* openVideo(const char* name, int32_t flags, int32_t extra) override;
    // ".WMV", ".AVI", then null.
    const char* getExtension(int index) const override;

    // The first of the name's variants (region, language, "_pal" and extension
    // combinations) that exists; the format code of its extension, 0 when none exists.
    // The frame rate is 25 for the PAL variants with a region suffix, else 30.
    int resolveVideoFile(const char* name, FileInfo& info, int32_t& frameRate);
};
