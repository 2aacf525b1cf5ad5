/*
 * Covers the language and region name tables, the global display settings, and the rule that ties
 * a thread to one processor. That rule is tested in layers: chooseProcessor with invented
 * identities and masks, then the atomic behaviour of ProcessorClaims under many threads, and
 * finally readHiResCounter, which applies the rule on a real thread. Tests of the first two layers
 * own their ProcessorClaims, so claims do not leak between them.
 */
#include "Framework/PlatformUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <thread>

#include "platform/system/System.h"

namespace {

TEST(LanguageTable, NamesMatchIgnoringCase)
{
    struct Case {
        const char* name;
        int index;
    };
    // Only a whole name matches: both Americans and Americ fall through to 13, as do empty and
    // null. Since 13 is also the index of Latin, a caller cannot tell an unknown name from that
    // language.
    const Case cases[] = {
        {"American", 0}, {"AMERICAN", 0}, {"aMeRiCaN", 0}, {"English", 1}, {"japanese", 2},
        {"French", 3}, {"German", 4}, {"Italian", 5}, {"Spanish", 6}, {"Dutch", 7},
        {"Portuguese", 8}, {"Finnish", 9}, {"Norwegian", 10}, {"Swedish", 11}, {"Russian", 12},
        {"Latin", 13}, {"", 13}, {nullptr, 13}, {"Americans", 13}, {"Americ", 13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(languageFromName(c.name), c.index) << (c.name ? c.name : "(null)");
    for (int i = 0; i < LanguageCount; ++i)
        EXPECT_EQ(languageFromName(languageName(i)), i);
    // Indexes on either side of the table give null instead of reading outside it.
    EXPECT_EQ(languageName(LanguageCount), nullptr);
    EXPECT_EQ(languageName(-1), nullptr);
}

TEST(RegionTable, NamesMatchIgnoringCase)
{
    EXPECT_EQ(regionFromName("NorthAmerica"), 0);
    EXPECT_EQ(regionFromName("europe"), 1);
    EXPECT_EQ(regionFromName("JAPAN"), 2);
    EXPECT_EQ(regionFromName("UnitedKingdom"), 3);
    EXPECT_EQ(regionFromName("russia"), 4);
    // Unknown, empty and null names share the index 5, one past the last region matched above.
    EXPECT_EQ(regionFromName("Mars"), 5);
    EXPECT_EQ(regionFromName(""), 5);
    EXPECT_EQ(regionFromName(nullptr), 5);
}

TEST(PlatformState, FlagsAndFixedRegion)
{
    EXPECT_EQ(getRegionSetting(), 0);
    gLanguage = LanguageGerman;
    EXPECT_EQ(getLanguage(), 4);
    // The language and the widescreen flag are globals, so the test leaves American and
    // non-widescreen behind for whatever runs next.
    gLanguage = LanguageAmerican;
    EXPECT_FALSE(isWidescreen());
    setWidescreen(true);
    EXPECT_TRUE(isWidescreen());
    setWidescreen(false);
}

TEST(ThreadPinning, IntelIdentityIsNotPinned)
{
    ProcessorClaims claims;
    for (const char* identity : {"GenuineIntel", "GENUINEINTEL", "x86 Family 6 Model 15 Stepping 11, GenuineIntel",
                                 "genuine intel"})
        EXPECT_EQ(chooseProcessor(identity, 0xF, claims), -1) << identity;
    // Nothing was claimed: the next non-Intel thread still gets the first processor.
    EXPECT_EQ(chooseProcessor("AuthenticAMD", 0xF, claims), 0);
}

TEST(ThreadPinning, OtherIdentitiesSpreadOverTheMask)
{
    ProcessorClaims claims;
    const uint64_t mask = 0b1011'0100;   // processors 2, 4, 5, 7
    int chosen[5] = {};
    // Each thread runs the rule on its own, one after another.
    for (int i = 0; i < 5; ++i) {
        const char* identity = i == 3 ? nullptr : (i % 2 ? "AuthenticAMD" : "Genuine but not the other word");
        // Joining at once makes the claims strictly sequential, so the lowest free processor in
        // the mask is taken each time: 2, 4, 5, then 7. The fifth thread finds none left.
        std::thread([&, i, identity] { chosen[i] = chooseProcessor(identity, mask, claims); }).join();
    }
    EXPECT_EQ(chosen[0], 2);
    EXPECT_EQ(chosen[1], 4);
    EXPECT_EQ(chosen[2], 5);
    EXPECT_EQ(chosen[3], 7) << "no identity at all also pins";
    EXPECT_EQ(chosen[4], 0) << "every flag claimed: processor 0";
}

TEST(ThreadPinning, ConcurrentClaimsNeverShareAProcessor)
{
    ProcessorClaims claims;
    int chosen[32] = {};
    std::thread threads[32];
    for (int i = 0; i < 32; ++i)
        threads[i] = std::thread([&, i] { chosen[i] = claims.claim(0xFFFFFFFFu); });
    for (auto& t : threads)
        t.join();
    // If two threads got the same processor, one of the 32 bits would stay clear and the
    // comparison would fail.
    uint64_t seen = 0;
    for (int c : chosen)
        seen |= uint64_t(1) << c;
    EXPECT_EQ(seen, 0xFFFFFFFFu);
    EXPECT_EQ(claims.claim(uint64_t(1) << 40), 0) << "only bits 0-31 count";
}

TEST(ThreadPinning, FirstCounterReadPinsTheThreadByTheMachineRule)
{
    uint64_t processMask = 0;
    ASSERT_TRUE(platform::getProcessAffinityMask(processMask));
    const auto identity = platform::processorIdentity();
    ProcessorClaims probe;
    // The probe offers processor 0 alone, so -1 can only mean the Intel exemption. A machine
    // without an identity counts as not Intel and is expected to pin.
    const bool intel = identity && chooseProcessor(identity->c_str(), 1, probe) == -1;

    uint64_t before = 0, after = 0, again = 0;
    // A new thread has not read the counter yet, and pinning it leaves the thread that runs the
    // tests alone.
    std::thread([&] {
        platform::getThreadAffinityMask(before);
        int64_t ticks = 0;
        EXPECT_TRUE(readHiResCounter(ticks));
        platform::getThreadAffinityMask(after);
        // Undoing the pin makes a second run of the rule visible: if the next read pinned again,
        // the last mask would differ from the first.
        platform::setThreadAffinityMask(before);
        readHiResCounter(ticks);   // the rule runs once per thread
        platform::getThreadAffinityMask(again);
    }).join();
    if (intel) {
        EXPECT_EQ(after, before);
    } else {
        EXPECT_EQ(std::popcount(after), 1);
        EXPECT_NE(after & processMask, 0u);
    }
    EXPECT_EQ(again, before);
    // Pinning must narrow one thread only, so the mask of the process has to be unchanged.
    uint64_t processMaskLater = 0;
    platform::getProcessAffinityMask(processMaskLater);
    EXPECT_EQ(processMaskLater, processMask);
}

} // namespace
