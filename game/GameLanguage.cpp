/*
 * Turns region and language names into a language code and into the base id of a block of built-in
 * texts, and finds a text by its id. The three lookups are independent and keep no state.
 */
#include "game/GameLanguage.h"

#include "Framework/PlatformUtils.h"
#include "Framework/String.h"

#include <iterator>

namespace {

struct BlockRow {
    const char* region;    // null: any
    const char* language;  // null: any
    int base;
};

// The first row that matches gives the block.
constexpr BlockRow kBlocks[] = {
    {"Europe", "French", 1100}, {"Europe", "German", 1200}, {"Europe", nullptr, 1000},
    {"Russia", nullptr, 1300},  {"NorthAmerica", nullptr, 1400}, {nullptr, nullptr, 1000},
};

struct StringRow {
    int id;
    const char* text;
};

constexpr StringRow kStrings[] = {
    {1000, "English"},
    {1006, "Low Memory"},
    {1007, "Your system does not appear to have sufficient\nfree memory to run the game reliably.\n\n"
           "Do you want to continue anyways?"},
    {1008, "Display initialization failed.\nPlease select new display settings, then restart the game."},
    {1009, "Display initialization failed.\nGraphics hardware does not support program's requirements."},
    {1100, "French"},
    {1200, "German"},
    {1300, "Russian"},
    {1400, "NorthAmerica"},
};

bool matches(const char* wanted, const char* text)
{
    // A null text compares as empty, so it matches only rows that accept anything.
    return !wanted || compareNoCase(wanted, text ? text : "") == 0;
}

} // namespace

int chooseGameLanguage(const char* region, const char* language)
{
    const int languageRead = languageFromName(language);
    switch (regionFromName(region)) {
    case RegionEurope:
        if (languageRead == LanguageEnglish || languageRead == LanguageFrench || languageRead == LanguageGerman)
            return languageRead;
        return LanguageEnglish;
    case RegionRussia:
        return LanguageRussian;
    default:
        // Every region but Europe and Russia ends here, whatever the language.
        return LanguageAmerican;
    }
}

int stringBlockBase(const char* region, const char* language)
{
    // Row order matters: Europe with French stops at 1100, while Europe with Spanish passes both
    // specific rows and gets 1000 from the third.
    for (const BlockRow& row : kBlocks) {
        if (matches(row.region, region) && matches(row.language, language))
            return row.base;
    }
    return 1000;
}

const char* builtinString(int id)
{
    for (const StringRow& row : kStrings) {
        if (row.id == id)
            return row.text;
    }
    // The blocks are not equally filled: 1006 has a text but 1106 has none, so callers must expect
    // null.
    return nullptr;
}
