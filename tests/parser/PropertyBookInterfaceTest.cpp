// The script types "PropertyBook" and "PropertySet" over books made by the writer.
#include "Framework/BundleManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint2.h"
#include "parser/PPoint3.h"
#include "parser/PPropertyReader.h"
#include "parser/PString.h"
#include "parser/PSymbolTable.h"
#include "parser/PXForm3.h"
#include "parser/PropertyBookInterface.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>
#include <string>

using testsupport::PropertyBookWriter;
using valuetest::Calls;
using S = PropertySetInterface;

namespace {

// Builds a small property book in memory and runs the script methods on its set "S". "S" names
// "Base" as its template, so entries missing from "S" can still be reached there. The helpers
// preload the result object with a marker value, so a method that writes a default can be told
// from one that writes nothing.
class ScriptPropertySet : public ::testing::Test {
protected:
    // The sets must be complete before build(), and the tables must be located before the book is
    // constructed over the same bytes. An ASSERT that fails here returns from SetUp, and gtest
    // then skips the test body, so tests may use book and set without checking them.
    void SetUp() override
    {
        PropertyBookWriter::Set& base = writer.addSet("Base");
        // addSet() returns the new inner set, so "f" lands in "Nested" and not in "Base". This
        // gives the path ".Nested.f" something to find.
        base.addInt("inherited", 40).addSet("Nested").addFloat("f", 0.25f);
        PropertyBookWriter::Set& s = writer.addSet("S");
        s.addString("TemplateName", "Base");
        s.addInt("count", 7).addFloat("speed", 1.5f).addString("label", "lamp");
        // This entry carries both a tag and a name. Its full tag is read back as the two joined:
        // "iTag" and "Tagged" give "iTagTagged".
        PropertyBookWriter::Entry tagged;
        tagged.type = PropertyBookWriter::kInt;
        tagged.tagged = tagged.named = true;
        tagged.tag = "iTag";
        tagged.name = "Tagged";
        tagged.integer = 3;
        s.add(tagged);
        s.addSet("Child").addInt("x", 1);
        // addSet() returns the child and not the entry that holds it, so the tag is put on through
        // entries.back(). This has to happen before another entry is added to "S", or a different
        // entry would be tagged.
        s.entries.back().tagged = true;
        s.entries.back().tag = "mSet";
        image = writer.build();
        PropertyBookTables tables;
        ASSERT_TRUE(PropertyBook::locateTables(image.data(), static_cast<uint32_t>(image.size()), tables));
        book.reset(PropertyBook::constructInPlace(image.data(), static_cast<uint32_t>(image.size()), 0, tables));
        ASSERT_NE(book, nullptr);
        book->unlinkDynamic();
        // The pointer is borrowed from the book and is valid only while the book exists.
        set = book->findSet("S");
        ASSERT_NE(set, nullptr);
    }

    // The result starts at -1, which differs from the 0 of an invalid set and from the fallbacks
    // 99 and -5. A caller passes its own start where another marker is needed.
    int32_t callInt(PropertySetInterface& object, int method, std::initializer_list<PVariable*> arguments,
                    int32_t start = -1)
    {
        PInt result(start);
        calls.run(object, method, &result, arguments);
        return result.value;
    }
    float callFloat(PropertySetInterface& object, int method, std::initializer_list<PVariable*> arguments)
    {
        PFloat result(-1.0f);
        calls.run(object, method, &result, arguments);
        return result.value;
    }
    // "unchanged" coming back means that the method left the result alone, while an empty string
    // means that it wrote one.
    std::string callText(PropertySetInterface& object, int method, std::initializer_list<PVariable*> arguments,
                         const char* start = "unchanged")
    {
        PString result(start);
        calls.run(object, method, &result, arguments);
        return result.text();
    }
    // The result starts out holding "S" itself, so a null return proves that the method stored
    // null and did not merely skip the write.
    const PropertySet* callSet(PropertySetInterface& object, int method, std::initializer_list<PVariable*> arguments)
    {
        PropertySetInterface result(set);
        calls.run(object, method, &result, arguments);
        return result.getSet();
    }

    PropertyBookWriter writer;
    testsupport::Bytes image;
    // Declared after image and so destroyed before it: the book was constructed over those bytes
    // and must not outlive them.
    std::unique_ptr<PropertyBook> book;
    const PropertySet* set = nullptr;
    Calls calls;
};

} // namespace

// Pins the number behind each script method name, the argument and result types of several of
// them, and the methods inherited from the base type.
TEST(ScriptPropertySetType, MethodsKeepTheirCodesAndTheProtocol)
{
    // The codes are spelled out as numbers, running without a gap from 0x100 to 0x117, and not
    // taken from the constants in S. Inserting or reordering a method therefore fails here even if
    // the constants move along with it.
    const struct {
        const char* name;
        int code;
    } methods[] = {
        {"isValid", 0x100}, {"getName", 0x101}, {"getTag", 0x102}, {"getNumProps", 0x103},
        {"getNumNamedProps", 0x104}, {"getIntProp", 0x105}, {"getIntPropByIndex", 0x106},
        {"getPropNameByIndex", 0x107}, {"getPropTagByIndex", 0x108}, {"getFloatProp", 0x109},
        {"getFloatPropByIndex", 0x10A}, {"getStringPropDef", 0x10B}, {"getStringProp", 0x10C},
        {"getStringPropByIndex", 0x10D}, {"getPoint3Prop", 0x10E}, {"getPoint3PropByIndex", 0x10F},
        {"getColorProp", 0x110}, {"getColorPropByIndex", 0x111}, {"getPropertySet", 0x112}, {"getPropertySetByIndex", 0x113},
        {"getIntPropInTree", 0x114}, {"getFloatPropInTree", 0x115}, {"getStringPropInTree", 0x116},
        {"getPropertyIdByIndex", 0x117},
    };
    for (const auto& m : methods) {
        const PMethodDescriptor* d = gTypePropertySetInterface.findMethod(m.name);
        ASSERT_NE(d, nullptr) << m.name;
        EXPECT_EQ(d->index, m.code) << m.name;
    }
    // These lookups are dereferenced without a check because the loop above has already asserted
    // that each of these names is found. Index 1 of argTypes is the default value, which follows
    // the name or index.
    EXPECT_EQ(gTypePropertySetInterface.findMethod("getPropertySet")->resultType, &gTypePropertySetInterface);
    EXPECT_EQ(gTypePropertySetInterface.findMethod("getIntProp")->argTypes[1], &gTypePInt);
    EXPECT_EQ(gTypePropertySetInterface.findMethod("getFloatProp")->resultType, &gTypePFloat);
    EXPECT_EQ(gTypePropertySetInterface.findMethod("getPoint3Prop")->resultType, &gTypePPoint3);
    EXPECT_EQ(gTypePropertySetInterface.findMethod("getPoint3PropByIndex")->argTypes[1], &gTypePPoint3);
    EXPECT_EQ(gTypePropertySetInterface.findMethod("getColorProp")->resultType, &gTypePColor);
    EXPECT_EQ(gTypePropertySetInterface.findMethod("getColorPropByIndex")->argTypes[1], &gTypePColor);
    // Comparing pointers shows that the lookup falls through to the base type and returns its own
    // descriptor, not a redeclared copy.
    for (const char* name : {"bindVar", "getIntVar", "getFloatVar", "getStringVar"})
        EXPECT_EQ(gTypePropertySetInterface.findMethod(name), gTypePVariable.findMethod(name)) << name;
    EXPECT_STREQ(gTypePropertySetInterface.getName(), "PropertySet");
    EXPECT_EQ(gTypePropertySetInterface.getBaseType(), &gTypePVariable);
}

TEST_F(ScriptPropertySet, AnInvalidSetGivesDefaults)
{
    // A default-constructed object refers to no set. Methods that take a default must then return
    // it, and the others give 0, an empty string or null, with the one exception checked at the
    // end.
    PropertySetInterface none;
    EXPECT_FALSE(none.isValid());
    PString name("count");
    PInt fallback(99);
    PFloat realFallback(2.0f);
    PString textFallback("def");
    PInt zero(0);
    EXPECT_EQ(callInt(none, S::kIsValid, {}), 0);
    EXPECT_EQ(callText(none, S::kGetName, {}), "");
    EXPECT_EQ(callText(none, S::kGetTag, {}), "");
    EXPECT_EQ(callInt(none, S::kGetNumProps, {}), 0);
    EXPECT_EQ(callInt(none, S::kGetNumNamedProps, {}), 0);
    EXPECT_EQ(callInt(none, S::kGetIntProp, {&name, &fallback}), 99);
    EXPECT_EQ(callFloat(none, S::kGetFloatPropInTree, {&name, &realFallback}), 2.0f);
    EXPECT_EQ(callText(none, S::kGetStringPropDef, {&name, &textFallback}), "def");
    EXPECT_EQ(callText(none, S::kGetStringProp, {&name}), "");
    EXPECT_EQ(callSet(none, S::kGetPropertySet, {&name}), nullptr);
    // Here the marker is overwritten with an empty string, although there is no set to look in.
    // The id getter below behaves differently, so the two must not be merged into one path.
    EXPECT_EQ(callText(none, S::kGetPropNameByIndex, {&zero}), "");
    // Nothing at all is written for an invalid set.
    EXPECT_EQ(callText(none, S::kGetPropertyIdByIndex, {&zero}), "unchanged");
}

// Reads by name ignore case and fall back to the template, but a value of another type counts as a
// miss and gives the default.
TEST_F(ScriptPropertySet, ReadsFollowPathsAndTemplatesWithoutConversions)
{
    PropertySetInterface object(set);
    EXPECT_EQ(callInt(object, S::kIsValid, {}), 1);
    EXPECT_EQ(callText(object, S::kGetName, {}), "S");
    EXPECT_EQ(callText(object, S::kGetTag, {}), "");  // "S" is not tagged
    EXPECT_EQ(callInt(object, S::kGetNumProps, {}), set->getNumEntries());
    EXPECT_EQ(callInt(object, S::kGetNumNamedProps, {}), set->getNumNamed());

    // "COUNT" differs in case from the stored "count". "inherited" exists only in "Base", and
    // ".Nested.f" needs two steps: "S" has no "Nested", so it is taken from the template, and then
    // "f" is read inside it.
    PString count("COUNT"), speed("speed"), label("label"), inherited("inherited"), deep(".Nested.f");
    PString missing("missing");
    PInt fallback(-5);
    PFloat realFallback(-0.5f);
    PString textFallback("def");
    EXPECT_EQ(callInt(object, S::kGetIntProp, {&count, &fallback}), 7);
    EXPECT_EQ(callInt(object, S::kGetIntProp, {&speed, &fallback}), -5);  // a float is no int
    EXPECT_EQ(callInt(object, S::kGetIntPropInTree, {&inherited, &fallback}), 40);
    EXPECT_EQ(callFloat(object, S::kGetFloatProp, {&speed, &realFallback}), 1.5f);
    // The integer 7 is not widened to 7.0 either: the types have to match in both directions.
    EXPECT_EQ(callFloat(object, S::kGetFloatProp, {&count, &realFallback}), -0.5f);
    EXPECT_EQ(callFloat(object, S::kGetFloatPropInTree, {&deep, &realFallback}), 0.25f);
    EXPECT_EQ(callText(object, S::kGetStringPropDef, {&label, &textFallback}), "lamp");
    EXPECT_EQ(callText(object, S::kGetStringPropInTree, {&count, &textFallback}), "def");
    EXPECT_EQ(callText(object, S::kGetStringProp, {&label}), "lamp");
    EXPECT_EQ(callText(object, S::kGetStringProp, {&missing}), "");

    PString nested("Nested"), child("Child");
    // The template's set is handed out by pointer and not copied into "S", so both lookups must
    // give the same address.
    EXPECT_EQ(callSet(object, S::kGetPropertySet, {&nested}), book->findSet("Base")->getPropertySet("Nested"));
    EXPECT_EQ(callSet(object, S::kGetPropertySet, {&count}), nullptr);
    // Kept as a raw pointer and wrapped again below, which shows that a set returned by one call
    // can itself be the object of the next.
    const PropertySet* childSet = callSet(object, S::kGetPropertySet, {&child});
    ASSERT_NE(childSet, nullptr);
    PropertySetInterface childObject(childSet);
    EXPECT_EQ(callText(childObject, S::kGetName, {}), "Child");
    // The tag belongs to the entry in "S" that holds the child, yet it is readable from the child
    // set alone. As with other tags, the name is appended: "mSet" and "Child".
    EXPECT_EQ(callText(childObject, S::kGetTag, {}), "mSetChild");
}

TEST_F(ScriptPropertySet, ReadsByIndex)
{
    // Indices are looked up by name, so the test does not depend on the order in which the writer
    // stores the entries.
    PropertySetInterface object(set);
    PInt countIndex(set->findIndex("count")), speedIndex(set->findIndex("speed"));
    PInt labelIndex(set->findIndex("label")), taggedIndex(set->findIndex("Tagged"));
    PInt childIndex(set->findIndex("Child"));
    PInt fallback(-5);
    PFloat realFallback(-0.5f);
    PString textFallback("def");
    EXPECT_EQ(callInt(object, S::kGetIntPropByIndex, {&countIndex, &fallback}), 7);
    EXPECT_EQ(callInt(object, S::kGetIntPropByIndex, {&speedIndex, &fallback}), -5);
    EXPECT_EQ(callFloat(object, S::kGetFloatPropByIndex, {&speedIndex, &realFallback}), 1.5f);
    EXPECT_EQ(callText(object, S::kGetStringPropByIndex, {&labelIndex, &textFallback}), "lamp");
    EXPECT_EQ(callText(object, S::kGetStringPropByIndex, {&countIndex, &textFallback}), "def");
    EXPECT_EQ(callText(object, S::kGetPropNameByIndex, {&taggedIndex}), "Tagged");
    EXPECT_EQ(callText(object, S::kGetPropTagByIndex, {&taggedIndex}), "iTagTagged");
    // An entry without a tag gives an empty tag here, while the id getter below falls back to the
    // plain name, "label".
    EXPECT_EQ(callText(object, S::kGetPropTagByIndex, {&countIndex}), "");
    EXPECT_EQ(callText(object, S::kGetPropertyIdByIndex, {&labelIndex}), "label");
    EXPECT_NE(callSet(object, S::kGetPropertySetByIndex, {&childIndex}), nullptr);
    EXPECT_EQ(callSet(object, S::kGetPropertySetByIndex, {&countIndex}), nullptr);

    // Covers one below the range, the first index past the end and a far larger one. Each must act
    // as a miss. The id getter writes an empty string here, unlike on an invalid set, where it
    // leaves the result untouched.
    for (int outside : {-1, set->getNumEntries(), 100000}) {
        PInt index(outside);
        EXPECT_EQ(callInt(object, S::kGetIntPropByIndex, {&index, &fallback}), -5);
        EXPECT_EQ(callFloat(object, S::kGetFloatPropByIndex, {&index, &realFallback}), -0.5f);
        EXPECT_EQ(callText(object, S::kGetStringPropByIndex, {&index, &textFallback}), "def");
        EXPECT_EQ(callText(object, S::kGetPropNameByIndex, {&index}), "");
        EXPECT_EQ(callText(object, S::kGetPropTagByIndex, {&index}), "");
        EXPECT_EQ(callText(object, S::kGetPropertyIdByIndex, {&index}), "");
        EXPECT_EQ(callSet(object, S::kGetPropertySetByIndex, {&index}), nullptr);
    }

    // Arguments of the wrong kind read as 0 (index 0) and no default.
    PFloat notAnIndex(3.0f);
    // Both arguments are floats, so the call acts like index 0 with default 0. The integers in "S"
    // are 7 and 3, so whichever entry comes first the expected value is 7, 3 or 0. The start of 12
    // is none of these and would reveal a result that was not written.
    EXPECT_EQ(callInt(object, S::kGetIntPropByIndex, {&notAnIndex, &notAnIndex}, 12), set->getIntPropByIndex(0, 0));
}

TEST_F(ScriptPropertySet, CopiesShareTheSetAndTheTypeIsEntered)
{
    PropertySetInterface a(set);
    PropertySetInterface b;
    // Copying duplicates the pointer only: both objects refer to the same set, and the book has to
    // outlive them both.
    b.copyFrom(a);
    EXPECT_EQ(b.getSet(), set);

    // The reader is a process-wide setting. Clearing it first proves that addPropertySetType() is
    // what installs it, and not an earlier test.
    pvSetPropertyReader(nullptr);
    PSymbolTable table;
    ASSERT_NE(table.addPropertySetType(), nullptr);
    PSymbol* symbol = table.find("PropertySet");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(pvPropertyReader(), &propertyBookEntryReader());

    // The script values now take book entries.
    PInt number(0);
    PFloat real(0.0f);
    PString text("old");
    number.setFromProperty(set->find("count"), calls.context);
    real.setFromProperty(set->find("speed"), calls.context);
    text.setFromProperty(set->find("label"), calls.context);
    EXPECT_EQ(number.value, 7);
    EXPECT_EQ(real.value, 1.5f);
    EXPECT_STREQ(text.text(), "lamp");
    // A float entry offered to an integer is ignored and does not zero it, so the 7 read before
    // must survive.
    number.setFromProperty(set->find("speed"), calls.context);
    EXPECT_EQ(number.value, 7);
    const PPropertyReader& reader = propertyBookEntryReader();
    // "Nested" holds one entry, so index 0 is valid and index 1 is the first past the end, which
    // gives null. An entry that is not a set reports a count of 0 instead of failing.
    const PropertyEntry* nested = book->findSet("Base")->find("Nested");
    EXPECT_EQ(reader.setCount(*nested), 1);
    EXPECT_EQ(reader.setEntry(*nested, 0), nested->getSet()->getEntry(0));
    EXPECT_EQ(reader.setEntry(*nested, 1), nullptr);
    EXPECT_EQ(reader.setCount(*set->find("count")), 0);
    // Takes the reader out again so that later tests in the same process do not inherit it.
    pvSetPropertyReader(nullptr);
}

// ---------------------------------------------------------------------------------------
// Points, colours and transforms from a book

namespace {

// A second book, for values made of several floats. Beside the valid entries it holds near misses,
// to show which shapes the point, colour and transform reads refuse.
class ScriptPropertyPoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "origin" exists only in the template, so reading it through "S" exercises the fallback
        // for points too.
        writer.addSet("Base").addPoint3("origin", 7, 8, 9);
        PropertyBookWriter::Set& s = writer.addSet("S");
        s.addString("TemplateName", "Base");
        s.addPoint3("pos", 1, 2, 3).addColor("tint", 0.25f, 0.5f, 0.75f, 0.125f).addInt("count", 1);
        // Two sets that resemble a point but are not one: "two" is a float short, and "mixed" has
        // the right length but an integer in the middle.
        s.addSet("two").addFloat("", 1).addFloat("", 2);
        s.addSet("mixed").addFloat("", 1).addInt("", 2).addFloat("", 3);
        // The cells run from 1 to 16, so no two are equal and a transposed or shifted matrix
        // cannot compare equal to the original.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<float>(i + 1);
        s.addPoint("corner", PropertyBookWriter::kPoint, 4, 5, 6, 99).addPoint("flat", 4, -1, -2, 99, 99);
        s.addMatrix("frame", frame);
        // Named last, so its first row is the table's last point and the others lie beyond.
        s.addPoint("zcut", PropertyBookWriter::kMatrix, 1, 1, 1, 1);
        image = writer.build();
        PropertyBookTables tables;
        ASSERT_TRUE(PropertyBook::locateTables(image.data(), static_cast<uint32_t>(image.size()), tables));
        book.reset(PropertyBook::constructInPlace(image.data(), static_cast<uint32_t>(image.size()), 0, tables));
        ASSERT_NE(book, nullptr);
        book->unlinkDynamic();
        set = book->findSet("S");
        ASSERT_NE(set, nullptr);
    }

    // The start of -9 in each coordinate differs from the stored points and from the fallback of
    // -1, so an untouched result can be recognised.
    Point3 callPoint(PropertySetInterface& object, int method, std::initializer_list<PVariable*> arguments)
    {
        PPoint3 result(-9, -9, -9);
        calls.run(object, method, &result, arguments);
        return result.get();
    }
    // A miss that wrote nothing would leave 0.5 in each channel, whereas the fallback used by the
    // tests holds only ones and zeros.
    Color callColor(PropertySetInterface& object, int method, std::initializer_list<PVariable*> arguments)
    {
        PColor result(0.5f, 0.5f, 0.5f, 0.5f);
        calls.run(object, method, &result, arguments);
        return result.get();
    }

    PropertyBookWriter writer;
    testsupport::Bytes image;
    std::unique_ptr<PropertyBook> book;
    const PropertySet* set = nullptr;
    std::array<float, 16> frame;  // row by row
    Calls calls;
};

// Compares exactly, without a tolerance. This works because the coordinates used are small whole
// numbers, which a float holds without rounding.
void expectPoint(const Point3& p, float x, float y, float z)
{
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.z, z);
}

} // namespace

TEST_F(ScriptPropertyPoints, Point3ReadsTakeOnlyASetOfThreeFloats)
{
    PropertySetInterface object(set);
    PPoint3 fallback(-1, -1, -1);
    PString pos("pos"), origin("origin"), path(".two");
    expectPoint(callPoint(object, S::kGetPoint3Prop, {&pos, &fallback}), 1, 2, 3);
    expectPoint(callPoint(object, S::kGetPoint3Prop, {&origin, &fallback}), 7, 8, 9);  // from the template
    // Each name fails for its own reason: too few floats, an integer among them, a plain integer,
    // a colour, a single point entry, no such entry, and a path that resolves to the short set.
    // "corner" matters most, since it holds a point but is stored as one entry and not as a set.
    for (const char* name : {"two", "mixed", "count", "tint", "corner", "missing", ".two"}) {
        PString other(name);
        expectPoint(callPoint(object, S::kGetPoint3Prop, {&other, &fallback}), -1, -1, -1);
    }
    // Reads by index apply the same shape test as reads by name, and the number of entries serves
    // as the first index past the end.
    PInt posIndex(set->findIndex("pos")), twoIndex(set->findIndex("two")), outside(set->getNumEntries());
    expectPoint(callPoint(object, S::kGetPoint3PropByIndex, {&posIndex, &fallback}), 1, 2, 3);
    expectPoint(callPoint(object, S::kGetPoint3PropByIndex, {&twoIndex, &fallback}), -1, -1, -1);
    expectPoint(callPoint(object, S::kGetPoint3PropByIndex, {&outside, &fallback}), -1, -1, -1);

    PropertySetInterface none;
    expectPoint(callPoint(none, S::kGetPoint3Prop, {&pos, &fallback}), -1, -1, -1);

    // Without a default of the right type a miss leaves the result as it is; a hit is
    // still written. A result of another type gets nothing.
    PColor notAPoint;
    PString missing("missing");
    expectPoint(callPoint(object, S::kGetPoint3Prop, {&missing, &notAPoint}), -9, -9, -9);
    // The default is left out altogether, which matters only on a miss; "pos" is found, so its
    // value is written.
    expectPoint(callPoint(object, S::kGetPoint3Prop, {&pos}), 1, 2, 3);
    // The type of the result object is checked before the write: even with a hit and a valid
    // default, an integer result keeps its 5.
    PInt number(5);
    calls.run(object, S::kGetPoint3Prop, &number, {&pos, &fallback});
    EXPECT_EQ(number.value, 5);
}

TEST_F(ScriptPropertyPoints, ColorReadsTakeOnlyAColourEntry)
{
    PropertySetInterface object(set);
    // The channels alternate between 1 and 0. A single one is then enough to recognise the
    // fallback: green is 0 here but 0.5 in "tint" and in the untouched result.
    PColor fallback(1, 0, 1, 0);
    PString tint("tint");
    const Color c = callColor(object, S::kGetColorProp, {&tint, &fallback});
    EXPECT_EQ(c.r, 0.25f);
    EXPECT_EQ(c.g, 0.5f);
    EXPECT_EQ(c.b, 0.75f);
    EXPECT_EQ(c.a, 0.125f);
    // "corner" also stores four floats, but its entry type is not a colour, so the number of
    // floats alone does not qualify it.
    for (const char* name : {"corner", "pos", "count", "missing"}) {
        PString other(name);
        EXPECT_EQ(callColor(object, S::kGetColorProp, {&other, &fallback}).g, 0.0f) << name;
    }
    PInt tintIndex(set->findIndex("tint")), cornerIndex(set->findIndex("corner")), below(-1);
    EXPECT_EQ(callColor(object, S::kGetColorPropByIndex, {&tintIndex, &fallback}).b, 0.75f);
    EXPECT_EQ(callColor(object, S::kGetColorPropByIndex, {&cornerIndex, &fallback}).r, 1.0f);
    EXPECT_EQ(callColor(object, S::kGetColorPropByIndex, {&below, &fallback}).r, 1.0f);
    PropertySetInterface none;
    EXPECT_EQ(callColor(none, S::kGetColorProp, {&tint, &fallback}).r, 1.0f);
}

TEST_F(ScriptPropertyPoints, ValuesTakeBookEntriesOfTheirType)
{
    // The values reach book entries through the installed reader, so this has to come before the
    // first setFromProperty().
    installPropertyBookEntryReader();
    PPoint3 p;
    PPoint2 q;
    PColor c;
    PXForm3 m;
    // Each entry is offered to all four values, and a value ignores the kinds it cannot take.
    // "flat" and "tint" are followed by other entries, so q and c also prove that later mismatches
    // leave them alone.
    for (const char* name : {"corner", "flat", "tint", "frame", "pos", "count"}) {
        const PropertyEntry* entry = set->find(name);
        ASSERT_NE(entry, nullptr) << name;
        p.setFromProperty(entry, calls.context);
        q.setFromProperty(entry, calls.context);
        c.setFromProperty(entry, calls.context);
        m.setFromProperty(entry, calls.context);
    }
    expectPoint(p.get(), 1, 2, 3);  // "pos", a set of three floats, came after "corner"
    EXPECT_EQ(q.x.value, -1.0f);
    EXPECT_EQ(q.y.value, -2.0f);
    EXPECT_EQ(c.get().a, 0.125f);
    EXPECT_EQ(std::memcmp(&m.matrix(), frame.data(), sizeof frame), 0);

    // A matrix whose rows do not all lie in the point table is refused.
    const PropertyEntry* cut = set->find("zcut");
    ASSERT_NE(cut, nullptr);
    // The length of the span decides how many floats are requested. All 16 need four rows, three
    // of which lie beyond the table, so the read fails; 4 need just the first row, which is still
    // inside, so it succeeds.
    float rows[16];
    EXPECT_FALSE(propertyBookEntryReader().pointValues(*cut, rows));
    EXPECT_TRUE(propertyBookEntryReader().pointValues(*cut, std::span<float>(rows, 4)));
    m.setFromProperty(cut, calls.context);
    // The refused matrix must not be written in part: m still equals the complete "frame" taken in
    // the loop.
    EXPECT_EQ(std::memcmp(&m.matrix(), frame.data(), sizeof frame), 0);
    pvSetPropertyReader(nullptr);
}

// ---------------------------------------------------------------------------------------
// "PropertyBook"

namespace {

using B = PropertyBookInterface;

// Puts the books into a bundle and loads them by name through the resource manager, which brings
// in failed loads, replaced books and shared holds.
class ScriptPropertyBook : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The resource type is registered first, ahead of the bundle whose resources use it.
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        testsupport::BundleWriter bundle;
        bundle.addType("PropertyBook", 260);
        bundle.addType("TestBlob", 1);
        PropertyBookWriter first;
        first.keepTopOrder = true;  // "getPropertySet" scans in order, sorted or not
        // The sets stay in the order Zeta, Second, Alpha, so their indices are 0, 1 and 2 although
        // the names are not sorted.
        first.addSet("Zeta").addInt("z", 26);
        first.addSet("Second").addInt("s", 2);
        first.addSet("Alpha").addInt("a", 1);
        addNamed(bundle, 100, "tuning", first.build());
        PropertyBookWriter second;
        second.addSet("Other").addInt("o", 15);
        addNamed(bundle, 200, "other", second.build());
        testsupport::Bytes bad = second.build();
        // Overwrites the four bytes at offset 32 of an otherwise good image. The resource can
        // still be found by name, but its contents must be refused when it is loaded.
        testsupport::writeU32(bad, 32, 7);
        addNamed(bundle, 300, "broken", bad);
        // A resource that exists but is of another type, so that a load by its name has to fail on
        // the type and not on the lookup.
        testsupport::BundleResource blob;
        blob.id = 400;
        blob.type = "TestBlob";
        blob.parts.push_back({testsupport::Bytes{1}, false, {}, 1});
        blob.folder = "config";
        blob.name = "blob";
        blob.extension = "bin";
        bundle.addResource(blob);
        rom = std::make_unique<testsupport::RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
    }

    // The three parts make up the name that scripts ask for: "config", "tuning" and "prx" are
    // loaded as "\config\tuning.prx.prd", with ".prd" at the end.
    static void addNamed(testsupport::BundleWriter& bundle, uint32_t id, const char* name, const testsupport::Bytes& image)
    {
        testsupport::BundleResource& r = bundle.addResource(id, "PropertyBook", image);
        r.folder = "config";
        r.name = name;
        r.extension = "prx";
    }

    // The script method returns nothing, hence the null result. Whether a load worked has to be
    // read from isValid() or getBook() afterwards.
    void load(PropertyBookInterface& book, const char* name)
    {
        PString text(name);
        calls.run(book, B::kLoadPropertyBook, nullptr, {&text});
    }
    int32_t isValid(PropertyBookInterface& book)
    {
        PInt result(-1);
        calls.run(book, B::kIsValid, &result, {});
        return result.value;
    }
    std::string name(PropertyBookInterface& book)
    {
        PString result("unchanged");
        calls.run(book, B::kGetName, &result, {});
        return result.text();
    }
    const PropertySet* set(PropertyBookInterface& book, PVariable* argument, int method = B::kGetPropertySet)
    {
        // The address of calls serves as a marker that is neither null nor a real set. It may only
        // be compared, never dereferenced.
        PropertySetInterface result(reinterpret_cast<const PropertySet*>(&calls));
        calls.run(book, method, &result, {argument});
        return result.getSet();
    }

    // Declared first and so destroyed last, after the bundle has gone.
    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;
    Calls calls;
};

} // namespace

TEST(ScriptPropertyBookType, MethodsAndSize)
{
    const char* names[] = {"isValid", "getName", "loadPropertyBook", "getPropertySet", "getPropertySetByIndex"};
    for (int i = 0; i < 5; ++i) {
        const PMethodDescriptor* d = gTypePropertyBookInterface.findMethod(names[i]);
        ASSERT_NE(d, nullptr) << names[i];
        EXPECT_EQ(d->index, 0x100 + i) << names[i];
    }
    EXPECT_EQ(gTypePropertyBookInterface.findMethod("getPropertySet")->resultType, &gTypePropertySetInterface);
    // The invalid type as result type marks a method that returns no value.
    EXPECT_EQ(gTypePropertyBookInterface.findMethod("loadPropertyBook")->resultType, &gTypeInvalid);
    EXPECT_EQ(gTypePropertyBookInterface.findMethod("getIntVar"), gTypePVariable.findMethod("getIntVar"));
    EXPECT_EQ(gTypePropertyBookInterface.getCompiledSize(), 16);
    EXPECT_STREQ(gTypePropertyBookInterface.getName(), "PropertyBook");

    PSymbolTable table;
    ASSERT_NE(table.addPropertyBookType(), nullptr);
    ASSERT_NE(table.addPropertySetType(), nullptr);
    ASSERT_NE(table.find("PropertyBook"), nullptr);
    ASSERT_NE(table.find("PropertySet"), nullptr);
    // Adding the "PropertySet" type installed the global entry reader, which is removed again
    // here.
    pvSetPropertyReader(nullptr);
}

TEST_F(ScriptPropertyBook, LoadsByNameAndKeepsTheOldBookOnAFailedLoad)
{
    PropertyBookInterface book;
    EXPECT_EQ(isValid(book), 0);
    EXPECT_EQ(name(book), "");
    PString any("Alpha");
    EXPECT_EQ(set(book, &any), nullptr);

    load(book, "\\config\\nothing.prx.prd");  // no bundle knows it
    EXPECT_EQ(isValid(book), 0);
    // The lookup ignores case, but getName() gives the spelling stored in the bundle, "\config\",
    // and not the one asked for.
    load(book, "\\CONFIG\\tuning.prx.prd");
    ASSERT_EQ(isValid(book), 1);
    EXPECT_EQ(name(book), "\\config\\tuning.prx.prd");
    const PropertyBook* tuning = book.getBook();
    ASSERT_NE(tuning, nullptr);

    // Four ways to fail: damaged contents, a wrong resource type, an unknown name and an empty
    // one. The current book may be given up only once the new one has loaded, so the pointer must
    // stay the same throughout.
    for (const char* failing : {"\\config\\broken.prx.prd", "\\config\\blob.bin.prd", "\\config\\nothing.prx.prd", ""})
        load(book, failing);
    EXPECT_EQ(book.getBook(), tuning);
    load(book, "\\config\\other.prx.prd");
    ASSERT_NE(book.getBook(), nullptr);
    EXPECT_NE(book.getBook(), tuning);
    EXPECT_NE(book.getBook()->findSet("Other"), nullptr);
    // An argument that is not a string is no name, so the call leaves the loaded book in place.
    PFloat notAName(1.0f);
    calls.run(book, B::kLoadPropertyBook, nullptr, {&notAName});
    EXPECT_NE(book.getBook()->findSet("Other"), nullptr);

    // The replaced book is no longer held.
    gResourceManager.flush();
    EXPECT_EQ(gResourceManager.findResource(100), nullptr);
    // The flush drops only what nobody holds: resource 200 survives because the script object
    // still refers to it, while 100 lost its holder when it was replaced.
    EXPECT_NE(gResourceManager.findResource(200), nullptr);
}

TEST_F(ScriptPropertyBook, SetsByNameInOrderAndByIndex)
{
    PropertyBookInterface book;
    load(book, "\\config\\tuning.prx.prd");
    const PropertyBook* b = book.getBook();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->getNumSets(), 3);
    EXPECT_EQ(b->findSet("Alpha"), nullptr);  // unsorted: the binary search misses it

    PString alpha("ALPHA"), zeta("zeta"), missing("Beta");
    // "ALPHA" is the last of the three sets and differs in case, so finding it takes a scan that
    // ignores both the order and the case.
    const PropertySet* a = set(book, &alpha);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getIntProp("a", 0), 1);
    EXPECT_EQ(set(book, &zeta), b->getSet(0));
    EXPECT_EQ(set(book, &missing), nullptr);
    for (int i = 0; i < 3; ++i) {
        PInt index(i);
        EXPECT_EQ(set(book, &index, B::kGetPropertySetByIndex), b->getSet(i));
    }
    // Index 3 is the first past the three sets. The result must be a written null and not the
    // marker that the helper starts with.
    for (int outside : {-1, 3, 1000}) {
        PInt index(outside);
        EXPECT_EQ(set(book, &index, B::kGetPropertySetByIndex), nullptr);
    }
}

TEST_F(ScriptPropertyBook, CopiesHoldTheBookToo)
{
    // Held by pointer so that it can be destroyed in the middle of the test while the copy lives
    // on.
    auto original = std::make_unique<PropertyBookInterface>();
    load(*original, "\\config\\other.prx.prd");
    ASSERT_NE(original->getBook(), nullptr);
    PropertyBookInterface copy;
    copy.copyFrom(*original);
    EXPECT_EQ(copy.getBook(), original->getBook());
    // Leaves the copy as the only script object holding the book. If copying had not taken a hold
    // of its own, the flush could release the book and the lookup below would read freed memory.
    original.reset();
    gResourceManager.flush();
    ASSERT_NE(copy.getBook(), nullptr);
    EXPECT_NE(copy.getBook()->findSet("Other"), nullptr);
    PInt unrelated(3);
    // A source of another type is ignored; it does not clear the book.
    copy.copyFrom(unrelated);
    EXPECT_NE(copy.getBook(), nullptr);
}
