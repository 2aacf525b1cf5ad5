// "gShell"'s property reads over the shell's book: paths, kinds, points, defaults, the
// book's absence, a set kept over a reload, and the resource flush by name.
#include "game/bindings/QVShellScriptInterface.h"

#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "game/QVShellPackage.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVMContext.h"
#include "parser/PropertyBookInterface.h"
#include "tests/game/ShellFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using S = QVShellScriptInterface;

class ShellPropertiesTest : public shelltest::ShellTest {
protected:
    // A true answer means that the call was dispatched, not that a book was found:
    // WithoutABookEveryReadFails passes through here and then finds shellProperties empty. The
    // assertion leaves this helper alone, not the calling test.
    void loadBook(const char* name = kShellPropertiesName)
    {
        PString text(name);
        PVariable* arguments[] = {&text};
        ASSERT_TRUE(pvCallMethod(&shell, S::kLoadPropertyBook, context, nullptr, 1, arguments));
    }
    // The preset is what comes back when the read writes nothing, so -7 stands for "not found" in
    // the tests; an entry that really held -7 could not be told apart.
    int32_t intProp(const char* path, int32_t preset = -7)
    {
        PString text(path);
        PInt result(preset);
        PVariable* arguments[] = {&text};
        EXPECT_TRUE(pvCallMethod(&shell, S::kGetIntProp, context, &result, 1, arguments));
        return result.value;
    }
    // The result starts at -7, unlike the fallbacks the tests pass, so getting the fallback back
    // proves that the method wrote it and did not merely leave the result alone.
    float floatPropD(const char* path, float fallback)
    {
        PString text(path);
        PFloat value(fallback), result(-7.0f);
        PVariable* arguments[] = {&text, &value};
        EXPECT_TRUE(pvCallMethod(&shell, S::kGetFloatPropD, context, &result, 2, arguments));
        return result.value;
    }
    // Serves both point reads; the fallback is handed over just for the variant with a default.
    // The result starts at (-1, -1, -1) and the fallback is (7, 8, 9), so a value read, a default
    // written and a result left alone all look different.
    Point3 point(int code, const char* path, const Point3& fallback = Point3(7, 8, 9))
    {
        PString text(path);
        PPoint3 value(fallback.x, fallback.y, fallback.z), result(-1, -1, -1);
        PVariable* arguments[] = {&text, &value};
        EXPECT_TRUE(pvCallMethod(&shell, code, context, &result, code == S::kGetPoint3PropD ? 2 : 1, arguments));
        return result.get();
    }
    // The text "unchanged" plays the same part as the numeric presets: seeing it would mean that
    // neither the entry nor the fallback was written.
    std::string stringPropD(const char* path, const char* fallback)
    {
        PString text(path), value(fallback), result("unchanged");
        PVariable* arguments[] = {&text, &value};
        EXPECT_TRUE(pvCallMethod(&shell, S::kGetStringPropD, context, &result, 2, arguments));
        return result.text();
    }

    S shell;
    PVMContext context;
};

TEST_F(ShellPropertiesTest, TheTypeNamesItsGlobalAndItsMethodsInCodeOrder)
{
    EXPECT_STREQ(gTypeQVShellScriptInterface.getName(), "QVShell");
    EXPECT_STREQ(gTypeQVShellScriptInterface.getGlobalName(), "gShell");
    const char* const names[] = {"loadGame", "loadShellFirstTime", "isShellDoneLoadingFirstTime",
                                 "finalizeLoadShellFirstTime", "loadPropertyBook", "getPropertySet", "getStringProp",
                                 "getIntProp", "getFloatProp", "getPoint3Prop", "getStringPropD", "getIntPropD",
                                 "getFloatPropD", "getPoint3PropD", "flushResourceByName"};
    // A method's code is 0x100 plus its place in the list, from loadGame at 0x100 to
    // flushResourceByName at 0x10E, so inserting a name in the middle shifts the codes after it.
    for (int i = 0; i < 15; ++i) {
        const PMethodDescriptor* method = gTypeQVShellScriptInterface.findMethod(names[i]);
        ASSERT_NE(method, nullptr) << names[i];
        EXPECT_EQ(method->index, 0x100 + i) << names[i];
    }
    ASSERT_NE(gTypeQVShellScriptInterface.findMethod("isValid"), nullptr);
}

TEST_F(ShellPropertiesTest, PathsNameASetThenAnEntryOfTheRightKind)
{
    mount();
    loadBook();
    // One leading dot is skipped, then the text before the next dot names the set and the rest the
    // entry: ".Anim.count" reads the same 3 as "Anim.count". A set alone, an empty entry name, an
    // entry of another kind and an unknown set leave the preset.
    const struct {
        const char* path;
        int32_t expected;  // -7: left as passed; set names are found ignoring case
    } rows[] = {
        {"Anim.count", 3}, {".Anim.count", 3}, {"Anim", -7},       {".Anim", -7},     {"Anim.", -7},
        {"Anim.speed", -7}, {"Anim.nothing", -7}, {"Other.count", -7}, {"anim.count", 3}, {"", -7},
        {".", -7},
    };
    for (const auto& row : rows)
        EXPECT_EQ(intProp(row.path), row.expected) << '"' << row.path << '"';
    EXPECT_EQ(floatPropD(".Anim.speed", 0.0f), 1.5f);
    EXPECT_EQ(floatPropD("Anim.count", 4.25f), 4.25f) << "an int is no float";
    EXPECT_EQ(stringPropD("Anim.name", "d"), "swirl");
    EXPECT_EQ(stringPropD("Anim.count", "d"), "d");

    // A set name past 511 characters reads nothing (and nothing past the buffer).
    const std::string longName = std::string(600, 'A') + ".count";
    EXPECT_EQ(intProp(longName.c_str()), -7);
    // This name has exactly the 511 characters of the limit, where the one above is well past it;
    // both are expected to leave the preset.
    const std::string longest = std::string(511, 'A') + ".count";
    EXPECT_EQ(intProp(longest.c_str()), -7);
}

TEST_F(ShellPropertiesTest, APointIsASetOfExactlyThreeFloats)
{
    mount();
    loadBook();
    const Point3 pos = point(S::kGetPoint3Prop, "Anim.pos");
    EXPECT_EQ(pos.x, 1.0f);
    EXPECT_EQ(pos.y, 2.0f);
    EXPECT_EQ(pos.z, 3.0f);
    // These fail in different ways: a set that is not three floats, a plain float, a path without
    // an entry and an entry that does not exist. With a default the fallback is written, without
    // one the result keeps its -1.
    for (const char* path : {"Anim.pair", "Anim.speed", "Anim", "Anim.missing"}) {
        const Point3 fallback = point(S::kGetPoint3PropD, path);
        EXPECT_EQ(fallback.x, 7.0f) << path;
        EXPECT_EQ(fallback.z, 9.0f) << path;
        EXPECT_EQ(point(S::kGetPoint3Prop, path).x, -1.0f) << path << ": left as passed";
    }
}

TEST_F(ShellPropertiesTest, WithoutABookEveryReadFails)
{
    mount(false, false, false);
    // The first two reads run before any load was tried, the last one after a load that found
    // nothing; both states must behave alike.
    EXPECT_EQ(stringPropD("Anim.name", "fallback"), "fallback");
    EXPECT_EQ(intProp("Anim.count"), -7);
    loadBook();
    EXPECT_FALSE(shellProperties) << "no book under the name";
    EXPECT_EQ(floatPropD("Anim.speed", 2.0f), 2.0f);
}

// Under ASan: the set value keeps its book when the shell's reference moves on.
TEST_F(ShellPropertiesTest, ASetHandedOutStaysReadableOverTheNextLoad)
{
    mount();
    loadBook();
    PString path("Anim.count");
    PropertySetInterface set;
    PVariable* arguments[] = {&path};
    ASSERT_TRUE(pvCallMethod(&shell, S::kGetPropertySet, context, &set, 1, arguments));
    ASSERT_NE(set.getSet(), nullptr);
    EXPECT_STREQ(set.getSet()->getName(), "Anim");
    // Loading a name that does not exist still drops the book held before, which leaves
    // shellProperties empty and the set value as the holder that matters.
    loadBook("\\props\\nothing.prx.prd");
    EXPECT_FALSE(shellProperties);
    // The flush would evict the book if the set held no reference to it; reading the count of 3
    // afterwards goes through that reference.
    gResourceManager.flush();
    ASSERT_NE(set.getSet(), nullptr);
    EXPECT_EQ(set.getSet()->getIntProp("count", 0), 3);

    // An unknown set name clears the result, unlike the plain int read, which leaves it as passed.
    // The value still refers to "Anim" here, so a null set shows that it was written.
    PString unknown("Nothing");
    PVariable* second[] = {&unknown};
    ASSERT_TRUE(pvCallMethod(&shell, S::kGetPropertySet, context, &set, 1, second));
    EXPECT_EQ(set.getSet(), nullptr);
}

TEST_F(ShellPropertiesTest, AFlushByNameEvictsOnlyAnUnreferencedResource)
{
    mount();
    loadBook();
    PString name(kShellPropertiesName);
    PVariable* arguments[] = {&name};
    // The same call is made twice with the same name; the one difference is the release of
    // shellProperties in between, so the eviction depends on the reference and not on the name.
    pvCallMethod(&shell, S::kFlushResourceByName, context, nullptr, 1, arguments);
    EXPECT_NE(gResourceManager.findResource(shelltest::kBookId), nullptr) << "still held";
    shellProperties.release();
    pvCallMethod(&shell, S::kFlushResourceByName, context, nullptr, 1, arguments);
    EXPECT_EQ(gResourceManager.findResource(shelltest::kBookId), nullptr);
}

} // namespace
