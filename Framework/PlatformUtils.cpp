/*
 * Keeps process-wide settings in plain, unlocked globals and turns language and region indices
 * into names and back. Reading the high-resolution counter or its frequency first goes through a
 * pinning step that does its work once per thread: the processor's identity and the process mask
 * go to the selection rule, which may take a flag from an atomic claim table that all threads
 * share.
 */
#include "Framework/PlatformUtils.h"

#include <cstring>
#include <optional>
#include <string>

#include "Framework/String.h"
#include "platform/system/System.h"

int gLanguage = LanguageAmerican;

namespace {

// Indexed by the Language enum, so both must keep the same order; the region table below follows
// its own enum likewise.
constexpr const char* kLanguageNames[LanguageCount] = {
    "American", "English", "Japanese", "French", "German", "Italian", "Spanish",
    "Dutch", "Portuguese", "Finnish", "Norwegian", "Swedish", "Russian",
};
constexpr const char* kRegionNames[RegionCount] = {
    "NorthAmerica", "Europe", "Japan", "UnitedKingdom", "Russia",
};

bool gWidescreen = false;
void* gMainWindow = nullptr;

ProcessorClaims gClaims;
thread_local bool tPinned = false;

// N comes from the table itself, so a null or unknown name returns that table's Count value, one
// past the last valid index.
template <int N>
int indexOfName(const char* const (&names)[N], const char* name)
{
    if (name)
        for (int i = 0; i < N; ++i)
            if (compareNoCase(name, names[i]) == 0)
                return i;
    return N;
}

} // namespace

int getLanguage()
{
    return gLanguage;
}

bool isWidescreen()
{
    return gWidescreen;
}

void setWidescreen(bool widescreen)
{
    gWidescreen = widescreen;
}

int getRegionSetting()
{
    return 0;
}

void setMainWindowHandle(void* window)
{
    gMainWindow = window;
}

int languageFromName(const char* name)
{
    return indexOfName(kLanguageNames, name);
}

int regionFromName(const char* name)
{
    return indexOfName(kRegionNames, name);
}

const char* languageName(int language)
{
    return language >= 0 && language < LanguageCount ? kLanguageNames[language] : nullptr;
}

const char* regionName(int region)
{
    return region >= 0 && region < RegionCount ? kRegionNames[region] : nullptr;
}

int ProcessorClaims::claim(uint64_t mask)
{
    for (int i = 0; i < 32; ++i) {
        if (!(mask & (uint64_t(1) << i)))
            continue;
        // A failed exchange overwrites expected, so it starts at 0 again for each flag. Failure
        // means the processor is taken: with binary mask 1010, successive claims give 1, 3, then
        // 0.
        int expected = 0;
        if (flags_[i].compare_exchange_strong(expected, 1))
            return i;
    }
    return 0;
}

int chooseProcessor(const char* identity, uint64_t processMask, ProcessorClaims& claims)
{
    if (identity) {
        // Lower-cased by setting bit 0x20, as the rule has it; up to 260 characters.
        char lowered[261];
        size_t n = 0;
        for (; identity[n] && n < sizeof lowered - 1; ++n)
            lowered[n] = char(identity[n] | 0x20);
        lowered[n] = 0;
        if (std::strstr(lowered, "genuine") && std::strstr(lowered, "intel"))
            return -1;
    }
    return claims.claim(processMask);
}

void pinThreadToProcessor()
{
    if (tPinned)
        return;
    const std::optional<std::string> identity = platform::processorIdentity();
    uint64_t mask = 0;
    platform::getProcessAffinityMask(mask);
    const int processor = chooseProcessor(identity ? identity->c_str() : nullptr, mask, gClaims);
    if (processor >= 0)
        platform::setThreadAffinityMask(uint64_t(1) << processor);
    // Set even when the rule answered -1, so an unpinned thread does not query the identity again
    // on each counter read.
    tPinned = true;
}

bool readHiResCounter(int64_t& ticks)
{
    pinThreadToProcessor();
    return platform::readCounter(ticks);
}

bool readHiResFrequency(int64_t& ticksPerSecond)
{
    pinThreadToProcessor();
    return platform::readCounterFrequency(ticksPerSecond);
}

void sleepMs(uint32_t milliseconds)
{
    platform::sleepMs(milliseconds);
}
