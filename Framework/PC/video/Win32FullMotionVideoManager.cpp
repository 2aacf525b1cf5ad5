/*
 * Turns a video name into the best matching file and opens a player for it. openVideo asks
 * resolveVideoFile for the file, which builds candidate names from the base, the suffixes and an
 * extension and takes the first one the file manager knows. The extension found decides whether a
 * player is made, and the matching table row gives the player its frame rate.
 */
#include "Framework/PC/video/Win32FullMotionVideoManager.h"

#include "Framework/FileManager.h"
#include "Framework/PC/video/DSVideo.h"
#include "Framework/PackageApp.h"
#include "graphics/dx9/DX9Device.h"

#include <cctype>
#include <cstring>

namespace {

// Names are refused, never cut: a base of at most this many characters.
constexpr size_t kMaxName = 255;
// The count includes the dot.
constexpr size_t kMaxExtension = 15;
// Above this display rate the PAL variants are not tried.
constexpr uint32_t kPalRefreshLimit = 58;

const char* const kLanguageSuffixes[] = {"_a", "_e", "_j", "_f", "_g", "_i", "_s", "_d", "_p"};
// Index 0 is the region without a suffix.
const char* const kRegionSuffixes[] = {"", "_eu", "_jp", "_uk"};
const char* const kExtensions[] = {".WMV", ".AVI"};

struct Combination {
    bool region, language, pal;
    int32_t frameRate;
};
// The order is the priority: PAL rows first, and region before language within each group. With an
// empty region suffix the first row builds the same name as the third, so a file found there gets
// the rate 25.
constexpr Combination kCombinations[8] = {
    {true, true, true, 25},   {true, false, true, 25},   {false, true, true, 30},  {false, false, true, 30},
    {true, true, false, 30},  {true, false, false, 30},  {false, true, false, 30}, {false, false, false, 30},
};

struct FormatCode {
    const char* extension;
    int code;
};
constexpr FormatCode kFormats[] = {
    {".H4M", 1}, {".THP", 2}, {".BIK", 3}, {".XMV", 4}, {".WMV", 4}, {".PSS", 5},
    {".PMF", 5}, {".MPG", 5}, {".AVI", 6}, {".PAM", 7},
};

// Compares from the last dot, ignoring case. An unlisted extension gives 0, the same answer as no
// file at all.
int formatOf(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return 0;
    for (const FormatCode& format : kFormats)
        if (compareNoCase(dot, format.extension) == 0)
            return format.code;
    return 0;
}

// Appends text to the candidate; the buffer always has room (the parts are bounded).
void add(char*& end, const char* text)
{
    const size_t n = std::strlen(text);
    std::memcpy(end, text, n);
    end += n;
    *end = '\0';
}

} // namespace

Win32FullMotionVideoManager::~Win32FullMotionVideoManager()
{
    destroyAll();
}

const char* Win32FullMotionVideoManager::getExtension(int index) const
{
    return index >= 0 && index < 2 ? kExtensions[index] : nullptr;
}

int Win32FullMotionVideoManager::resolveVideoFile(const char* name, FileInfo& info, int32_t& frameRate)
{
    if (!name)
        return 0;
    const size_t length = std::strlen(name);
    if (length > kMaxName)
        return 0;
    char base[kMaxName + 1];
    std::memcpy(base, name, length + 1);
    char given[kMaxExtension + 1] = {};
    // The extension is split off so that suffixes go before it: "intro.avi" can become
    // "intro_e_pal.avi".
    if (char* dot = std::strrchr(base, '.')) {
        if (std::strlen(dot) > kMaxExtension)
            return 0;
        std::strcpy(given, dot);
        *dot = '\0';
    }

    const int languageIndex = gApp ? gApp->getLanguage() : -1;
    const char* language = languageIndex >= 0 && languageIndex < 9 ? kLanguageSuffixes[languageIndex] : "";
    const int regionIndex = gApp ? gApp->getRegion() : 0;
    const char* region = regionIndex >= 1 && regionIndex <= 3 ? kRegionSuffixes[regionIndex] : "";
    // A 50 Hz display tries the PAL rows; a 60 Hz one skips them.
    const bool tryPal = gDX9Device.refreshRate() <= kPalRefreshLimit;

    // The longest candidate is 255 characters of base, 3 of region, 2 of language, 4 of "_pal", 4
    // of extension and the terminator: 269 of 287 bytes.
    char candidate[kMaxName + 32];
    for (const Combination& combination : kCombinations) {
        if (combination.pal && !tryPal)
            continue;
        // add moves this pointer on, so after the suffixes it marks where the extension starts.
        char* stem = candidate;
        *stem = '\0';
        add(stem, base);
        if (combination.region)
            add(stem, region);
        if (combination.language)
            add(stem, language);
        if (combination.pal)
            add(stem, "_pal");
        // Index -1 stands for the extension the caller gave, tried before the standard ones;
        // without one the loop starts at 0. The null from getExtension ends it.
        for (int e = given[0] ? -1 : 0;; ++e) {
            const char* extension = e < 0 ? given : getExtension(e);
            if (!extension)
                break;
            // Starts from the stem again, so each extension overwrites the one before.
            char* end = stem;
            add(end, extension);
            if (gFileManager.getDataFileInfo(candidate, info)) {
                frameRate = combination.frameRate;
                return formatOf(candidate);
            }
        }
    }
    return 0;
}

FullMotionVideo* Win32FullMotionVideoManager::openVideo(const char* name, int32_t flags, int32_t)
{
    FileInfo info;
    int32_t frameRate = 30;
    const int format = resolveVideoFile(name, info, frameRate);
    if (format != WMV && format != AVI)
        return nullptr;
    auto* video = new DSVideo;
    // Set before open, which computes the total frame count from it.
    video->frameRate = frameRate;
    int32_t a = 0, b = 0;
    getOpenParams(a, b);
    if (!video->open(info.name, flags, a, b)) {
        video->release();
        return nullptr;
    }
    return video;
}
