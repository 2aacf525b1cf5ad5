/*
 * Checks how a region and language pair, given as text, is turned into the language played and
 * into the base number of a block of built-in strings. Both are driven by tables whose rows print
 * their pair on failure. The last test looks up single numbers in those blocks.
 */
#include "game/GameLanguage.h"

#include "Framework/PlatformUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GameLanguage, RegionAndLanguageChooseThePlayedLanguage)
{
    // The region is weighed first: Russia gives Russian even with "Japanese", and "German" counts
    // in Europe but not in an unknown region. Letter case does not matter.
    const struct {
        const char* region;
        const char* language;
        int expected;
    } cases[] = {
        {"Europe", "Italian", LanguageEnglish},
        {"Europe", "French", LanguageFrench},
        {"europe", "GERMAN", LanguageGerman},
        {"Europe", "", LanguageEnglish},
        {"UnitedKingdom", "English", LanguageAmerican},
        {"", "", LanguageAmerican},
        {"Russia", "Japanese", LanguageRussian},
        {"Japan", "Japanese", LanguageAmerican},
        {"Atlantis", "German", LanguageAmerican},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseGameLanguage(c.region, c.language), c.expected) << c.region << "/" << c.language;
}

TEST(GameLanguage, StringBlocksTakeTheFirstMatchingRow)
{
    const struct {
        const char* region;
        const char* language;
        int expected;
    } cases[] = {
        {"Europe", "French", 1100}, {"EUROPE", "german", 1200}, {"Europe", "Spanish", 1000},
        {"Russia", "English", 1300}, {"NorthAmerica", "Klingon", 1400}, {"Japan", "French", 1000},
        {"", "", 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringBlockBase(c.region, c.language), c.expected) << c.region << "/" << c.language;
}

TEST(GameLanguage, CompiledTableHoldsTheGivenStrings)
{
    EXPECT_STREQ(builtinString(1000), "English");
    EXPECT_STREQ(builtinString(1006), "Low Memory");
    EXPECT_STREQ(builtinString(1100), "French");
    EXPECT_STREQ(builtinString(1400), "NorthAmerica");
    EXPECT_EQ(std::string(builtinString(1009)),
              "Display initialization failed.\nGraphics hardware does not support program's requirements.");
    // 1006 has a text but 1106, the same place in the French block, has none: the lookup gives
    // null and does not fall back to the 1000 block.
    EXPECT_EQ(builtinString(1106), nullptr);
    EXPECT_EQ(builtinString(1234), nullptr);
}

} // namespace
