// Property books loaded from bundles: reference slots, templates in other books, and
// books that name themselves or lead back to the book being made.
#include "Framework/BundleManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace testsupport;

namespace {

// A kind whose creation pumps the resource manager, as a nested load from a disk bundle
// does while it waits for its reads.
class PumpingKind final : public ResourceType {
public:
    // Name and version have to match what the test declares in its bundle with
    // addType("TestPumping", 1).
    PumpingKind() : ResourceType("TestPumping", 1) {}
    ResourceBase* createInstance(const BundleDirEntry*, uint8_t**, int, const BundleDependency*, int) override;
};
// A global, because Pumped::getType hands out its address and the fixture registers this same
// object for each test.
PumpingKind gPumpingKind;

class Pumped final : public ResourceBase {
public:
    ResourceType* getType() const override { return &gPumpingKind; }
};

ResourceBase* PumpingKind::createInstance(const BundleDirEntry*, uint8_t**, int, const BundleDependency*, int)
{
    // Several turns rather than one give the manager repeated chances to touch the book whose slot
    // this load is filling.
    for (int i = 0; i < 4; ++i)
        gResourceManager.pump();
    return new Pumped;
}

// A test adds its resources first, then calls mount() once, then loads with get(). The bundle
// image is built inside mount(), so resources added later are not in it.
class BookResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        gResourceTypeRegistry.addType(gPumpingKind);
    }

    // A book image made by `fill`.
    static Bytes book(const std::function<void(PropertyBookWriter&)>& fill)
    {
        PropertyBookWriter writer;
        fill(writer);
        return writer.build();
    }

    // Without a name the book is known by its id alone. With one it also gets a folder and an
    // extension, which show up in the debug name.
    void add(uint32_t id, const Bytes& image, const std::string& name = {})
    {
        BundleResource& r = bundle.addResource(id, "PropertyBook", image);
        if (!name.empty()) {
            r.folder = "config";
            r.name = name;
            r.extension = "prx";
        }
    }

    void mount()
    {
        // The same 260 that a book image carries at offset 32.
        bundle.addType("PropertyBook", 260);
        rom = std::make_unique<RomBundle>(bundle.build());
        // A failing ASSERT in a helper returns from the helper only, so the test body carries on
        // and then fails at its first load.
        ASSERT_TRUE(*rom);
    }

    // The result borrows from ref: once ref is cleared and the manager flushed, the book may be
    // gone. Null means that the load failed or gave something other than a book.
    const PropertyBook* get(ResourceId id, ResourceRef& ref)
    {
        if (!gResourceManager.getResource(id, ref))
            return nullptr;
        return asPropertyBook(ref);
    }

    // Members are destroyed in reverse order, so the mounted bundle goes first and the scope last.
    ResourceTestScope scope;
    BundleWriter bundle;
    std::unique_ptr<RomBundle> rom;
};

} // namespace

TEST_F(BookResources, TemplatesInAnotherBookKeepThatBookLoaded)
{
    // A template in another book is written as set path, colon, decimal resource id. The path may
    // be dotted, as in "Name.Inner:1234".
    add(1234, book([](PropertyBookWriter& w) {
        PropertyBookWriter::Set& name = w.addSet("Name");
        name.addInt("v", 5);
        name.addSet("Inner").addFloat("f", 0.5f);
    }));
    add(100, book([](PropertyBookWriter& w) {
        w.addSet("S").addString("TemplateName", "Name:1234").addInt("own", 1);
        w.addSet("Nested").addString("TemplateName", "Name.Inner:1234");
        w.addSet("NotABook").addString("TemplateName", "Name:77");
        w.addSet("Missing").addString("TemplateName", "Name:99999");
        w.addSet("NoSet").addString("TemplateName", "Other:1234");
        // No digits, a letter among the digits, a trailing space, an id beyond 32 bits
        // (99999999999 is above 4294967295) and an empty set name. Each must leave the set without
        // a parent and still let the book load.
        for (const char* text : {"Name:", "Name:12x4", "Name:1234 ", "Name:99999999999", ":1234"})
            w.addSet(std::string("Bad") + text).addString("TemplateName", text);
    }));
    // A resource that exists but is no property book; naming it as a template must not make it a
    // parent.
    bundle.addType("TestBlob", 1);
    bundle.addResource(77, "TestBlob", Bytes{1, 2, 3});
    mount();

    ResourceRef ref;
    const PropertyBook* b = get(100, ref);
    ASSERT_NE(b, nullptr);
    // Nobody asked for 1234: linking the templates of book 100 brought it in.
    ASSERT_NE(gResourceManager.findResource(1234), nullptr);
    const auto* other = static_cast<const PropertyBook*>(gResourceManager.findResource(1234));
    const PropertySet* s = b->findSet("S");
    EXPECT_EQ(s->getParent(), other->findSet("Name"));
    EXPECT_EQ(s->getIntProp("v", 0), 5);
    EXPECT_EQ(s->getIntProp("own", 0), 1);
    EXPECT_EQ(s->getFloatProp(".Inner.f", 0), 0.5f);
    EXPECT_EQ(b->findSet("Nested")->getFloatProp("f", 0), 0.5f);
    // The refused sets are checked by exclusion, so a new bad template added above is covered
    // without a change here.
    for (int i = 0; i < b->getNumSets(); ++i) {
        const PropertySet* set = b->getSet(i);
        const std::string name = set->getName();
        if (name != "S" && name != "Nested") {
            EXPECT_EQ(set->getParent(), nullptr) << name;
        }
    }

    // Nothing but the book references 1234: it stays while it is a parent.
    EXPECT_TRUE(other->isReferenced());
    // flush() drops what nobody references. Book 1234 survives through the parent link alone, and
    // once ref lets go of 100, a single flush takes both.
    gResourceManager.flush();
    EXPECT_EQ(gResourceManager.findResource(1234), other);
    ref.set(nullptr);
    gResourceManager.flush();
    EXPECT_EQ(gResourceManager.findResource(100), nullptr);
    EXPECT_EQ(gResourceManager.findResource(1234), nullptr);
}

TEST_F(BookResources, ReferenceSlotsHoldTheirResourcesAndASelfNamingSlotStaysEmpty)
{
    add(100, book([](PropertyBookWriter& w) { w.addSet("Target").addInt("x", 1); }));
    add(300, book([](PropertyBookWriter& w) {
        w.addSet("A");
        w.addReference(100);
        w.addReference(50);   // its load pumps the manager, which must leave book 300 alone
        w.addReference(300);  // this very book
        w.addReference(999);  // no bundle holds it
        w.addReference(0);
        w.addReference(0xFFFFFFFF);
    }));
    bundle.addType("TestPumping", 1);
    bundle.addResource(50, "TestPumping", Bytes{1});
    mount();

    ResourceRef ref;
    const PropertyBook* b = get(300, ref);
    ASSERT_NE(b, nullptr);
    // Slots that could not be filled still count, so the indexes match the order in the image.
    ASSERT_EQ(b->getNumReferences(), 6);
    ASSERT_NE(asPropertyBook(*b->getReference(0)), nullptr);
    EXPECT_EQ(asPropertyBook(*b->getReference(0))->findSet("Target")->getIntProp("x", 0), 1);
    EXPECT_EQ(b->getReference(0)->get(), gResourceManager.findResource(100));
    EXPECT_EQ(b->getReference(1)->get(), gResourceManager.findResource(50));
    EXPECT_TRUE(*b->getReference(1));
    // In order: the book itself, an id no bundle holds, zero, and all bits set.
    for (int i = 2; i < 6; ++i)
        EXPECT_FALSE(*b->getReference(i)) << i;
    // The id stays readable although its slot is empty.
    EXPECT_EQ(b->getReferenceId(2), 300u);
    EXPECT_EQ(b->getType(), &gRTPropertyBook);

    // The slots keep what they hold as long as the book lives.
    gResourceManager.flush();
    EXPECT_NE(gResourceManager.findResource(100), nullptr);
    ref.set(nullptr);
    gResourceManager.flush();
    EXPECT_EQ(gResourceManager.findResource(100), nullptr);
}

TEST_F(BookResources, BooksThatLeadBackToTheBookBeingMadeLeaveThatLinkEmpty)
{
    // 400 references 500, which references 400: 500 is made while 400 is, so its slot stays
    // empty. 600's set takes 700's as its template, whose own template leads back to 600.
    add(400, book([](PropertyBookWriter& w) {
        w.addSet("A");
        w.addReference(500);
    }));
    add(500, book([](PropertyBookWriter& w) {
        w.addSet("B");
        w.addReference(400);
    }));
    add(600, book([](PropertyBookWriter& w) { w.addSet("A").addString("TemplateName", "B:700").addInt("a", 1); }));
    add(700, book([](PropertyBookWriter& w) { w.addSet("B").addString("TemplateName", "A:600").addInt("b", 2); }));
    add(800, book([](PropertyBookWriter& w) { w.addSet("Self").addString("TemplateName", "Self:800"); }));
    mount();

    // The order of loading decides which link is lost. Starting from 400, book 500 is made while
    // 400 is unfinished, so the slot in 500 stays empty and the one in 400 is filled.
    ResourceRef r400;
    const PropertyBook* b400 = get(400, r400);
    ASSERT_NE(b400, nullptr);
    const PropertyBook* b500 = asPropertyBook(*b400->getReference(0));
    ASSERT_NE(b500, nullptr);
    EXPECT_FALSE(*b500->getReference(0));

    ResourceRef r600;
    const PropertyBook* b600 = get(600, r600);
    ASSERT_NE(b600, nullptr);
    const auto* b700 = static_cast<const PropertyBook*>(gResourceManager.findResource(700));
    ASSERT_NE(b700, nullptr);
    // The link from 600 to 700 holds and the one back is refused, so the lookup of "b" finds 2 in
    // the parent and a miss comes to an end instead of going round.
    EXPECT_EQ(b600->findSet("A")->getParent(), b700->findSet("B"));
    EXPECT_EQ(b700->findSet("B")->getParent(), nullptr);
    EXPECT_EQ(b600->findSet("A")->getIntProp("b", 0), 2);
    EXPECT_EQ(b600->findSet("A")->find("missing"), nullptr);

    // A set that names itself, by way of its own book's id, gets no parent.
    ResourceRef r800;
    const PropertyBook* b800 = get(800, r800);
    ASSERT_NE(b800, nullptr);
    EXPECT_EQ(b800->findSet("Self")->getParent(), nullptr);
    EXPECT_EQ(b800->findSet("Self")->find("missing"), nullptr);
}

TEST_F(BookResources, BadImagesDoNotLoad)
{
    Bytes version = book([](PropertyBookWriter& w) { w.addSet("A").addInt("x", 1); });
    // Only the version word is changed, 260 to 261; the rest stays a valid image.
    writeU32(version, 32, 261);
    add(10, version);
    Bytes truncated = book([](PropertyBookWriter& w) { w.addSet("A").addInt("x", 1); });
    // One byte short is enough, as it cuts the terminator of the last string.
    truncated.resize(truncated.size() - 1);
    add(11, truncated);
    add(12, Bytes{});
    // A good book in the same bundle shows that its bad neighbours do not spoil the load.
    add(13, book([](PropertyBookWriter& w) { w.addSet("A").addInt("x", 1); }), "tuning");
    mount();

    for (ResourceId id : {10u, 11u, 12u}) {
        ResourceRef ref;
        EXPECT_FALSE(gResourceManager.getResource(id, ref)) << id;
        // A failed load must leave the reference empty, not pointing at a half-made book.
        EXPECT_FALSE(ref);
    }
    ResourceRef good;
    ASSERT_NE(get(13, good), nullptr);
    EXPECT_STREQ(good->getDebugName(), "\\config\\tuning.prx.prd");
}
