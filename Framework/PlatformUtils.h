// Process-wide platform utilities: language and region tables, the display and
// window flags, the high-resolution counter with its thread-pinning rule, sleep.
#pragma once

#include <atomic>
#include <cstdint>

// The language table, in the column order of the localized string tables.
enum Language : int {
    LanguageAmerican, LanguageEnglish, LanguageJapanese, LanguageFrench, LanguageGerman,
    LanguageItalian, LanguageSpanish, LanguageDutch, LanguagePortuguese, LanguageFinnish,
    LanguageNorwegian, LanguageSwedish, LanguageRussian,
    LanguageCount,          // 13: what an unknown name gives
};
enum Region : int {
    RegionNorthAmerica, RegionEurope, RegionJapan, RegionUnitedKingdom, RegionRussia,
    RegionCount,            // 5: what an unknown name gives
};

// The current language index; the game writes it at start-up.
extern int gLanguage;

int getLanguage();
bool isWidescreen();
void setWidescreen(bool widescreen);   // the command-line option "wide"
int getRegionSetting();                // nothing on this platform sets a region: always 0
void setMainWindowHandle(void* window);

// Name to index, ignoring case ("american" gives 0); null, empty or unknown
// names give LanguageCount (13) or RegionCount (5).
int languageFromName(const char* name);
int regionFromName(const char* name);
// Index to table name; null outside the table.
const char* languageName(int language);
const char* regionName(int region);

// Processor claim flags: one per bit 0-31 of the process affinity mask, taken by
// compare-exchange and never released, so successive threads spread out.
class ProcessorClaims {
public:
    // Claims the lowest free processor among bits 0-31 of mask; 0 when none is free.
    int claim(uint64_t mask);

private:
    std::atomic<int> flags_[32] = {};
};

// The pinning rule on explicit inputs: -1 (do not pin) when the processor
// identity, lower-cased by setting bit 0x20 of every character, contains both
// "genuine" and "intel"; otherwise the processor claimed from the mask. A null
// identity (none known) pins.
int chooseProcessor(const char* identity, uint64_t processMask, ProcessorClaims& claims);

// Runs the rule once per thread on the machine's CPU vendor string and process
// mask, and pins the calling thread to the chosen processor. Thread-safe.
void pinThreadToProcessor();

// The counter and its frequency, after pinning the calling thread once. False
// when the read fails; the output is then unchanged. Any thread may call them.
bool readHiResCounter(int64_t& ticks);
bool readHiResFrequency(int64_t& ticksPerSecond);

void sleepMs(uint32_t milliseconds);
