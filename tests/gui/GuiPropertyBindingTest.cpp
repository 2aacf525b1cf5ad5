// Binding GUI objects to property sets: books by resource name through the asset
// provider, set paths resolved or kept, typed reads, and copies of the binding.
#include "gui/GuiPropertyBinding.h"

#include "Framework/BundleManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceType.h"
#include "Framework/String.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiManager.h"
#include "gui/GuiObject.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace testsupport;

namespace {

class GuiPropertyBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The type is registered before the bundle is built and mounted, so that the book
        // resources can be recognised when they are loaded.
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        gGuiMgr = &manager;
        manager.init();
        addBook(0x100, "menu", [](PropertyBookWriter& w) {
            // One entry of each kind, plus a nested set. The typed reads rely on there being just
            // one of each when they look up positions by type.
            PropertyBookWriter::Set& menu = w.addSet("Menu");
            menu.addInt("count", 3).addFloat("speed", 1.5f).addString("title", "Main");
            menu.addSet("Button").addInt("width", 40);
            w.addSet("Other").addInt("x", 1);
        });
        // This set exists only in the second book, which lets a path fail in the first book and
        // resolve in this one.
        addBook(0x200, "late", [](PropertyBookWriter& w) { w.addSet("Later").addInt("x", 9); });
        bundle.addType("PropertyBook", 260);
        bundle.addType("TestBlob", 1);
        bundle.addResource(0x300, "TestBlob", Bytes{1, 2, 3});
        // Built after all resources have been added. The assertion stops a test early if the
        // bundle did not mount, instead of letting every lookup fail.
        rom = std::make_unique<RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
    }
    void TearDown() override { gGuiMgr = saved; }

    template <class Fill>
    void addBook(uint32_t id, const std::string& name, Fill fill)
    {
        PropertyBookWriter writer;
        fill(writer);
        BundleResource& r = bundle.addResource(id, "PropertyBook", writer.build());
        // Folder, name and extension are what lookups by name match, and they return in the full
        // name a binding reports, \config\menu.prx.prd.
        r.folder = "config";
        r.name = name;
        r.extension = "prx";
    }

    static std::string bookName(const GuiObject& node)
    {
        String text;
        node.getPropertyBookName(text);
        return text.c_str();
    }
    static std::string path(const GuiObject& node)
    {
        String text;
        node.getPropertyPath(text);
        return text.c_str();
    }

    // Members are destroyed in reverse order: the manager goes before the mounted bundle, and the
    // resource scope goes last.
    ResourceTestScope scope;
    BundleWriter bundle;
    std::unique_ptr<RomBundle> rom;
    GuiManager manager;
    GuiManager* saved = gGuiMgr;
};

} // namespace

TEST_F(GuiPropertyBindingTest, TheAssetProviderNamesIds)
{
    GuiAssetProvider& provider = *manager.getAssetProvider();
    // A question mark introduces a hexadecimal id of one to eight digits in either case; no
    // digits, other characters or nine digits give 0. Other names match with or without folder and
    // extension, ignoring case, but a folder that is given must be the right one. A name that
    // finds nothing gives 0xFFFFFFFF, while an empty one gives 0.
    const struct {
        const char* name;
        ResourceId id;
    } cases[] = {
        {"?FF", 0xFF}, {"?1a2B", 0x1A2B}, {"?FFFFFFF0", 0xFFFFFFF0}, {"?", 0}, {"?xyz", 0}, {"?123456789", 0},
        {"\\config\\menu.prx.prd", 0x100}, {"menu.prx", 0x100}, {"MENU", 0x100},
        {"\\elsewhere\\menu.prx", 0xFFFFFFFF}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(provider.nameToId(c.name, "PRDPropertyBook", 0), c.id) << c.name;

    // file.pvm has eight characters and needs nine bytes with its terminator, so seven characters
    // remain in this buffer.
    char buffer[8];
    EXPECT_TRUE(provider.resolveName("a\\b\\file.pvm", buffer, sizeof buffer, 0));
    EXPECT_STREQ(buffer, "file.pv") << "cut to the buffer with its terminator";
    EXPECT_TRUE(provider.resolveName("plain", buffer, sizeof buffer, 0));
    EXPECT_STREQ(buffer, "plain");
    EXPECT_TRUE(provider.resolveName("plain", nullptr, 0, 0));
    EXPECT_FALSE(provider.resolveName("plain", buffer, 0, 0)) << "no size bounds nothing";
}

TEST_F(GuiPropertyBindingTest, ABookThatDoesNotLoadDropsTheBinding)
{
    GuiObject node;
    for (const char* name : {"", "missing.prx", "?300"}) {  // ?300 is a resource of another kind
        SCOPED_TRACE(name);
        // Binds a good book on each round, so that the failing name has a binding to drop.
        node.setPropertyBook("menu.prx");
        ASSERT_NE(node.getPropertyBinding(), nullptr);
        node.setPropertyBook(name);
        EXPECT_EQ(node.getPropertyBinding(), nullptr);
        EXPECT_EQ(bookName(node), "");
        EXPECT_EQ(path(node), "");
        EXPECT_EQ(node.getIntProp("count", -1), -1);
        EXPECT_STREQ(node.getStringProp("title"), "");
    }
    node.setPropertyPath("Menu");  // no binding: nothing happens
    EXPECT_EQ(node.getPropertyBinding(), nullptr);
}

TEST_F(GuiPropertyBindingTest, TypedReadsTakeOnlyTheirKind)
{
    GuiObject node;
    node.setPropertyBook("menu.prx");
    EXPECT_EQ(bookName(node), "\\config\\menu.prx.prd");
    node.setPropertyPath("Menu");
    const PropertySet* menu = node.getPropertySet();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(path(node), "Menu");

    EXPECT_EQ(node.getIntProp("count", -1), 3);
    EXPECT_EQ(node.getIntProp("speed", -1), -1) << "a float entry is no int";
    EXPECT_EQ(node.getFloatProp("speed", 0.0f), 1.5f);
    EXPECT_EQ(node.getFloatProp("count", -2.0f), -2.0f);
    EXPECT_STREQ(node.getStringProp("title"), "Main");
    EXPECT_STREQ(node.getStringProp("count"), "");
    EXPECT_STREQ(node.getStringProp("nothing"), "");
    // A dotted path steps from the bound set into a nested one and reads the entry there.
    EXPECT_EQ(node.getIntProp(".Button.width", 0), 40);

    // By position, in the set's entry order; outside the set the defaults.
    int intAt = -1, floatAt = -1, stringAt = -1, setAt = -1;
    // Positions are looked up by entry type instead of assumed from the order in which the book
    // was written. Any type other than 0, 1 and 2 is taken as the nested set.
    for (int i = 0; i < menu->getNumEntries(); ++i) {
        const int type = menu->getEntry(i)->getType();
        (type == 0 ? intAt : type == 1 ? floatAt : type == 2 ? stringAt : setAt) = i;
    }
    ASSERT_GE(intAt, 0);
    ASSERT_GE(setAt, 0);
    EXPECT_EQ(node.getIntPropByIndex(intAt, -1), 3);
    EXPECT_EQ(node.getIntPropByIndex(floatAt, -1), -1);
    EXPECT_EQ(node.getFloatPropByIndex(floatAt, 0.0f), 1.5f);
    EXPECT_STREQ(node.getStringPropByIndex(stringAt), "Main");
    // Just before the first entry, just past the last, and far outside.
    for (int outside : {-1, menu->getNumEntries(), 1000}) {
        EXPECT_EQ(node.getIntPropByIndex(outside, -7), -7);
        EXPECT_EQ(node.getFloatPropByIndex(outside, -7.0f), -7.0f);
        EXPECT_STREQ(node.getStringPropByIndex(outside), "");
        EXPECT_EQ(node.findPropertySetByIndex(outside), nullptr);
    }

    // Nested sets: by name (an empty name is the bound set) and by position.
    const PropertySet* button = node.findPropertySet("Button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getIntProp("width", 0), 40);
    EXPECT_EQ(node.findPropertySet(""), menu);
    // The entry exists but is an int, and that gives null just as a missing name does.
    EXPECT_EQ(node.findPropertySet("count"), nullptr);
    EXPECT_EQ(node.findPropertySet("none"), nullptr);
    EXPECT_EQ(node.findPropertySetByIndex(setAt), button);
    EXPECT_EQ(node.findPropertySetByIndex(intAt), nullptr);

    // An empty path unbinds the set, unlike the empty name in findPropertySet above, which returns
    // it.
    node.setPropertyPath("");
    EXPECT_EQ(node.getPropertySet(), nullptr);
    EXPECT_EQ(node.getIntProp("count", -1), -1);
}

TEST_F(GuiPropertyBindingTest, AnUnresolvedPathKeepsItsTextUntilABookHasIt)
{
    GuiObject node;
    node.setPropertyBook("menu.prx");
    node.setPropertyPath("Later");
    EXPECT_EQ(node.getPropertySet(), nullptr);
    EXPECT_EQ(path(node), "Later");
    // The path is not set again: naming another book resolves the text kept from the failed
    // attempt.
    node.setPropertyBook("late.prx");
    ASSERT_NE(node.getPropertySet(), nullptr);
    EXPECT_EQ(node.getIntProp("x", 0), 9);
    EXPECT_EQ(bookName(node), "\\config\\late.prx.prd");

    // A set bound in the same book stays when the book is named again.
    node.setPropertyBook("late.prx");
    EXPECT_EQ(node.getIntProp("x", 0), 9);
}

TEST_F(GuiPropertyBindingTest, CopiesTakeTheBookAndTheWholePath)
{
    GuiObject node;
    node.setPropertyBook("menu.prx");
    node.setPropertyPath("Menu.Button");
    ASSERT_NE(node.getPropertySet(), nullptr);
    const PropertySet* button = node.getPropertySet();
    EXPECT_EQ(path(node), "Menu.Button");
    // The text comes from a temporary string that lives until the call returns, so the argument
    // does not point into the binding being changed.
    node.setPropertyPath(path(node).c_str());
    EXPECT_EQ(node.getPropertySet(), button) << "the path read back binds the same set";
    // The caller owns the copy and deletes it.
    GuiObject* copy = node.copyObject();
    EXPECT_EQ(bookName(*copy), "\\config\\menu.prx.prd");
    EXPECT_EQ(copy->getPropertySet(), node.getPropertySet()) << "a nested set survives the copy";
    EXPECT_EQ(copy->getIntProp("width", 0), 40);
    delete copy;

    // No set has this name, so only the text can be copied. Its length shows that neither the copy
    // nor the read-back cuts a long path.
    const std::string longPath(1200, 'p');
    node.setPropertyPath(longPath.c_str());
    copy = node.copyObject();
    EXPECT_EQ(copy->getPropertySet(), nullptr);
    EXPECT_EQ(path(*copy), longPath);
    delete copy;

    GuiObject unbound;
    copy = unbound.copyObject();
    EXPECT_EQ(copy->getPropertyBinding(), nullptr);
    delete copy;
}
