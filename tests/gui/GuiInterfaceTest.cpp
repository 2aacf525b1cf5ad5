// Interfaces: the placement in draws and tree transforms, clones, the contents named by
// the file, script replacement and reload, script floats and events, the light manager
// of their 3D content and the order of their destruction.
#include "gui/GuiInterface.h"

#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/GuiEvent.h"
#include "gui/GuiLightMgr.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"
#include "tests/support/TextureImageWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The ids mountContents gives the two bundle entries. A test can then ask the resource manager for
// the texture by id, whatever the interface itself holds.
constexpr ResourceId kTitle = 0x7801;
constexpr ResourceId kStrings = 0x7802;

// Records where the device draws it, the render-context bits and the current light set.
class Recorder : public GuiObject {
public:
    explicit Recorder(const char* name)
    {
        setName(name);
        clearFlags(kNoDraw);
    }
    void draw(float) override
    {
        // Row 3 of the world matrix holds the translation, so this is where the node's origin
        // lands once every transform above it has been pushed.
        const Matrix44& world = gDX9Device.topTransform().world;
        drawnAt.set(world.m[3][0], world.m[3][1], world.m[3][2]);
        bits = gGuiMgr->getRenderContextBits();
        lights = gGuiMgr->currentLightSet();
        if (shown)
            shown->drawTree(1.0f);
    }
    // A position no test expects, so a recorder that was not drawn fails the point checks instead
    // of matching a zero.
    Point3 drawnAt{-99.0f, -99.0f, -99.0f};
    uint32_t bits = 0xFFFFFFFFu;
    LightMgr* lights = nullptr;
    // Drawn in place, as a cross-reference shows an interface.
    GuiInterface* shown = nullptr;
};

// A node whose class always carries a light set.
class LightSetNode : public GuiObject {
public:
    // The class flags report kHasLightSet, which must keep a light manager from clearing that flag
    // on the instance when the last light goes.
    uint32_t getClassFlags() const override { return kNoDraw | kHasLightSet; }
};

// Hands its light back when it goes, as a GUI light does.
class LightChild : public GuiObject {
public:
    // The light comes from the interface passed in because the child has no parent yet. The
    // outcome goes to the caller's bool, which must outlive this object, since the object is gone
    // when the test looks.
    explicit LightChild(GuiInterface& ui, bool& released) : released_(released)
    {
        light_ = ui.getLightMgr().createLight(nullptr, Color(0.0f, 0.0f, 0.0f, 1.0f), 0, 0, 0);
    }
    ~LightChild() override
    {
        // The manager is looked up through the tree and not remembered, so this works only while
        // the child can still reach an interface whose light manager exists. A null result leaves
        // the caller's bool false.
        LightMgr* const lights = getLightSet(false);
        if (lights && light_) {
            lights->releaseLight(*light_);
            released_ = !lights->hasLiveLights();
        }
    }

private:
    ManagedLight* light_ = nullptr;
    bool& released_;
};

ManagedLight* addLight(LightMgr& lights)
{
    return lights.createLight(nullptr, Color(0.0f, 0.0f, 0.0f, 1.0f), 0, 0, 0);
}

void expectPoint(const Point3& p, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(p.x, x, 1e-5f) << what;
    EXPECT_NEAR(p.y, y, 1e-5f) << what;
    EXPECT_NEAR(p.z, z, 1e-5f) << what;
}

// The parent takes over the node, so callers keep the returned pointer just for access and must
// not delete it.
GuiObject* child(GuiObject& parent, const char* name, uint32_t flags = 0)
{
    auto* node = new GuiObject();
    node->setName(name);
    node->setFlags(flags);
    parent.addChild(node, nullptr, false);
    return node;
}

// ---- On the device ----------------------------------------------------------------------

class GuiInterfaceDrawTest : public dx9test::DeviceTest {
protected:
    // The resource types are provided before any bundle is mounted, and the search root is added
    // before any file is opened. The manager becomes the global one before its init runs.
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(createWindowed());
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.provideType(gRTLocalizerTable);
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        gGuiMgr = &manager;
        manager.init();
    }
    void TearDown() override
    {
        // The manager shuts down while it is still the global one. The string tables are then
        // cleared before the resource scope ends, and the file manager stops after both.
        manager.shutdown();
        gGuiMgr = saved_;
        gLocalizationManager.clear();
        scope.reset();
        stopFileManager();
        DeviceTest::TearDown();
    }
    // A bundle file of the texture "Gui\Title.tif" and the string table "Gui\Strings.loc",
    // mounted.
    void mountContents()
    {
        // The texture is entered in lower case under the folder gui, while the tests ask for names
        // such as Title.TIF without a folder. Finding it therefore shows that the interface
        // supplies the folder and that letter case does not count.
        BundleWriter w;
        w.addType("Texture", 13);
        w.addType("LocalizerTable", uint16_t(LocalizerTable::kVersion));
        // The picture is 4 by 2 pixels with four bytes each, so the buffer holds 32 bytes.
        BundleResource title = textureEntry(kTitle, "Texture", textureDescription(21, 4, 2, 0, 1),
                                            writePng(4, 2, std::vector<uint8_t>(4 * 2 * 4, 0xFF)));
        title.folder = "gui";
        title.name = "title";
        title.extension = "tif";
        w.addResource(title);
        LocalizerTableWriter strings;
        strings.addAll("Heading", "Main menu");
        w.addResource(namedEntry(kStrings, "LocalizerTable", "Gui\\Strings.loc", strings.build()));
        const Bytes bytes = w.build();
        tree.write("bundles/gui.bd9", std::string(bytes.begin(), bytes.end()));
        // A failed assertion here leaves just this helper. The calling test runs on and fails at
        // its first check of a loaded content.
        ASSERT_NE(gBundleManager.mountBundle("bundles\\gui.bd9"), nullptr);
    }

    TempTree tree;
    std::unique_ptr<ResourceTestScope> scope = std::make_unique<ResourceTestScope>();
    guitest::TestManager manager;

private:
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiInterfaceDrawTest, ThePlacementAppliesOnceAtTheOutermostInterfaceInDrawsAndTreeTransforms)
{
    struct Case {
        Point3 interfaceAt;
        Point3 expected;
    };
    // (1, 2, 3) maps to (1, 3, -2), then the interface's own position adds; the placement
    // after the position would give (11, 8, -2) for the second.
    const Case cases[] = {{{0.0f, 0.0f, 0.0f}, {1.0f, 3.0f, -2.0f}}, {{10.0f, 0.0f, 5.0f}, {11.0f, 3.0f, 3.0f}}};
    // Each case checks two separate routes to one position: the transform stack during a draw, and
    // mulPoint walking up the parents outside a draw. For the second case, (1, 3, -2) plus (10, 0,
    // 5) gives (11, 3, 3); adding the position first would give (11, 2, 8), which then maps to
    // (11, 8, -2).
    for (const Case& c : cases) {
        GuiInterface ui;
        ui.setPositionXYZ(c.interfaceAt.x, c.interfaceAt.y, c.interfaceAt.z);
        auto* node = new Recorder("node");
        node->setPositionXYZ(1.0f, 2.0f, 3.0f);
        ui.addChild(node, nullptr, false);
        ui.drawTree(1.0f);
        expectPoint(node->drawnAt, c.expected.x, c.expected.y, c.expected.z, "drawn");
        expectPoint(node->mulPoint(Point3(0.0f, 0.0f, 0.0f)), c.expected.x, c.expected.y, c.expected.z, "tree");
        EXPECT_EQ(node->bits & GuiManager::kInInterface, GuiManager::kInInterface);
        EXPECT_EQ(manager.getRenderContextBits(), 0u) << "the bits are back after the subtree";
    }

    // An interface shown in place inside another adds no placement of its own: the outer
    // one's maps the whole subtree once (twice would give (11, -2, 2)).
    GuiInterface outer;
    outer.setPositionXYZ(10.0f, 0.0f, 5.0f);
    auto* host = new Recorder("host");
    outer.addChild(host, nullptr, false);
    // Declared after the outer interface so that it is destroyed first, while the host node, which
    // the outer one owns, still exists.
    GuiInterface inner;
    // Two links are needed: setHost lets tree transforms climb from the inner interface to the
    // host, and shown makes the host draw it. Mapping (1, 3, -2) a second time would give (1, -2,
    // -3), and adding (10, 0, 5) gives the (11, -2, 2) ruled out above.
    inner.setHost(host);
    host->shown = &inner;
    auto* node = new Recorder("inner node");
    node->setPositionXYZ(1.0f, 2.0f, 3.0f);
    inner.addChild(node, nullptr, false);
    outer.drawTree(1.0f);
    expectPoint(node->drawnAt, 11.0f, 3.0f, 3.0f, "drawn through the host");
    expectPoint(node->mulPoint(Point3(0.0f, 0.0f, 0.0f)), 11.0f, 3.0f, 3.0f, "tree through the host");
    EXPECT_EQ(manager.getRenderContextBits(), 0u);

    // Outside drawing every interface applies it to its local transform.
    XForm3 local;
    // The placement sends (x, y, z) to (x, z, -y), so the y axis (0, 1, 0) becomes (0, 0, -1). Row
    // 1 is the image of that axis, hence -1 in its z. Having a host makes no difference to this
    // call.
    inner.getLocalXForm(local);
    EXPECT_FLOAT_EQ(local.row[1].z, -1.0f);
}

TEST_F(GuiInterfaceDrawTest, ContentsHoldTheirResourcesForTheInterfacesLife)
{
    mountContents();
    // Held by pointer because the interface must be destroyed in the middle of the test, with the
    // resource manager still there to be examined.
    auto ui = std::make_unique<GuiInterface>();
    // addContent returns 1 when an entry is added and 0 when the name is null or already listed. A
    // name without a resource, such as Missing.tif, still counts as added.
    EXPECT_EQ(ui->addContent("Title.TIF", 0), 1);
    EXPECT_EQ(ui->addContent("title.tif", 0), 0) << "the same bitmap in other letter case";
    EXPECT_EQ(ui->addContent("Strings.loc", 0), 1);
    EXPECT_EQ(ui->addContent("a.ifc", 0), 1);
    EXPECT_EQ(ui->addContent("Missing.tif", 0), 1);
    EXPECT_EQ(ui->addContent("Pulse.ifl", 0), 1);
    EXPECT_EQ(ui->addContent("PULSE.IFL", 0), 0) << "a flip book, held as a bitmap, is found again";
    EXPECT_EQ(ui->addContent(nullptr, 0), 0);
    ASSERT_EQ(ui->getContentCount(), 5);
    // The fifth entry does not fit the first block of four, so the array grows to eight.
    EXPECT_EQ(ui->getContentCapacity(), 8u) << "grown by fours";

    const struct {
        const char* name;
        uint32_t kind;
    } expected[] = {{"Title.TIF", 1}, {"Strings.loc", 64}, {"a.ifc", 0x20001}, {"Missing.tif", 1}, {"Pulse.ifl", 1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(ui->getContent(i)->getName(), expected[i].name);
        EXPECT_EQ(ui->getContent(i)->getKind(), expected[i].kind) << expected[i].name;
    }
    auto* title = static_cast<GuiBitmapContent*>(ui->getContent(0));
    ASSERT_NE(title->getResource(), nullptr);
    EXPECT_EQ(title->getResource()->getId(), kTitle);
    EXPECT_EQ(static_cast<GuiBitmapContent*>(ui->getContent(3))->getResource(), nullptr) << "kept, empty";
    // Adding Strings.loc is enough to make its strings available: the table goes onto the
    // localization manager when the content is added.
    EXPECT_STREQ(gLocalizationManager.lookup("Heading", nullptr, 0), "Main menu");

    // Removing outside the array does nothing; a missing bitmap goes without a release.
    ui->removeContent(5);
    ui->removeContent(-1);
    ui->removeContent(3);
    ASSERT_EQ(ui->getContentCount(), 4);
    EXPECT_STREQ(ui->getContent(3)->getName(), "Pulse.ifl") << "the gap closed";

    // A flush drops resources that nobody holds. The texture survives this one because the
    // interface's content still holds it; destroying the interface ends that hold, and the next
    // flush removes it.
    gResourceManager.flush();
    EXPECT_NE(gResourceManager.findResource(kTitle), nullptr) << "kept loaded";
    ui.reset();
    EXPECT_EQ(gLocalizationManager.lookup("Heading", nullptr, 0), nullptr) << "the table popped";
    EXPECT_EQ(gLocalizationManager.getTableCount(), 0);
    EXPECT_NE(gResourceManager.findResource(kTitle), nullptr) << "released, not yet flushed";
    gResourceManager.flush();
    EXPECT_EQ(gResourceManager.findResource(kTitle), nullptr);
}

TEST_F(GuiInterfaceDrawTest, AClonePlacedAtTheOriginKeepsContentsAndAttributesOnly)
{
    // Every property that a clone must drop is first given a non-default value on the source, so a
    // default on the clone means it was left out and not that there was nothing to copy.
    mountContents();
    GuiInterface ui;
    ui.setName("menu");
    ui.yaw(0.7f);
    ui.setPositionXYZ(3.0f, 4.0f, 5.0f);
    ui.setAttributes(0x1234u);
    ui.addContent("Title.tif", 0);
    ui.addContent("a.ifc", 0);
    ui.setScript(std::make_unique<GuiScript>());
    ui.setFloat(2, 5.0f);
    GuiObject* const focus = child(ui, "focus");
    ui.setFocus(0, focus, false);
    GuiObject hostNode;
    ui.setHost(&hostNode);

    std::unique_ptr<GuiObject> copy(ui.clone(nullptr));
    // Asserted before the downcast below, which would be invalid for any other type.
    ASSERT_TRUE(copy->isType(GuiObject::kInterface));
    auto& clone = static_cast<GuiInterface&>(*copy);
    EXPECT_TRUE(clone.localXForm().isIdentity());
    EXPECT_STREQ(clone.getName(), "menu");
    EXPECT_EQ(clone.getAttributes(), 0x1234u);
    ASSERT_EQ(clone.getContentCount(), 2);
    EXPECT_STREQ(clone.getContent(0)->getName(), "Title.tif");
    EXPECT_EQ(clone.getContent(0)->getKind(), 1u) << "the extension decides the kind";
    // The clone has a loaded texture of its own entry, so the contents were set up again for it
    // and not merely listed by name.
    EXPECT_NE(static_cast<GuiBitmapContent*>(clone.getContent(0))->getResource(), nullptr);
    EXPECT_STREQ(clone.getContent(1)->getName(), "a.ifc");
    EXPECT_EQ(clone.getScript(), nullptr);
    EXPECT_EQ(clone.getFloat(2), 0.0f);
    for (int i = 0; i < GuiInterface::kFocusSlots; ++i)
        EXPECT_EQ(clone.getFocus(i), nullptr);
    EXPECT_EQ(clone.getHost(), nullptr);
    EXPECT_EQ(clone.getChildCount(), 0) << "the children are the tree copy's";
    // The host node is declared after the interface and so destroyed before it. The link is cut
    // here so that the interface does not outlive the host it points to.
    ui.setHost(nullptr);
}

TEST_F(GuiInterfaceDrawTest, TheLightManagerMarksItsOwnerWhileItHasLights)
{
    GuiInterface ui;
    GuiLightMgr& lights = ui.getLightMgr();
    EXPECT_EQ(ui.getOwnLightSet(), &lights);
    EXPECT_EQ(lights.getOwner(), &ui);
    auto* node = new Recorder("lit");
    ui.addChild(node, nullptr, false);
    // Asking for the light manager is not enough to mark the interface; the flag appears with the
    // first light.
    EXPECT_EQ(ui.getFlags() & GuiObject::kHasLightSet, 0u);

    ManagedLight* const first = addLight(lights);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(ui.getFlags() & GuiObject::kHasLightSet, 0u);
    ui.drawTree(1.0f);
    EXPECT_EQ(node->lights, &lights) << "the current light set in a child's draw";

    // The flag follows the number of lights: it is still set after one of two is released and goes
    // with the last. While it is set, drawing the interface makes its manager the current light
    // set for its children.
    ManagedLight* const second = addLight(lights);
    lights.releaseLight(*second);
    EXPECT_NE(ui.getFlags() & GuiObject::kHasLightSet, 0u) << "one light left";
    lights.releaseLight(*first);
    EXPECT_TRUE(lights.activeLights().isEmpty());
    EXPECT_TRUE(lights.pendingLights().isEmpty()) << "deleted at once";
    EXPECT_EQ(ui.getFlags() & GuiObject::kHasLightSet, 0u);
    // A non-null value is put in first, so finding null afterwards proves that the second draw ran
    // and saw no current light set.
    node->lights = &lights;
    ui.drawTree(1.0f);
    EXPECT_EQ(node->lights, nullptr);

    // A class that always carries its light set keeps the flag.
    LightSetNode owner;
    // The flag is set by hand beforehand, so releasing the manager's single light would clear it
    // if the class flags were not consulted. The manager is declared after its owner and is
    // destroyed before it.
    owner.setFlags(GuiObject::kHasLightSet);
    GuiLightMgr own(&owner);
    own.releaseLight(*addLight(own));
    EXPECT_NE(owner.getFlags() & GuiObject::kHasLightSet, 0u);
    // Without an owner nothing is marked.
    GuiLightMgr alone;
    alone.releaseLight(*addLight(alone));
    EXPECT_FALSE(alone.hasLiveLights());
}

TEST(GuiInterfaceLightTest, AnIdleManagerPassesTheInheritedLightSetToTheHost)
{
    GuiInterface outer;
    GuiObject* const host = child(outer, "host");
    GuiInterface inner;
    inner.setHost(host);
    // With false the interface answers with its own manager even when that is idle. With true an
    // idle manager is passed over and the search goes on to the host, or to the parent when there
    // is no host, ending in null if nothing above has lights.
    EXPECT_EQ(inner.getLightSet(false), &inner.getLightMgr()) << "its own when not inheriting";
    EXPECT_EQ(inner.getLightSet(true), nullptr) << "idle all the way up";
    addLight(outer.getLightMgr());
    EXPECT_EQ(inner.getLightSet(true), &outer.getLightMgr()) << "through the host";
    // Both managers now have a light, and the nearest one wins.
    addLight(inner.getLightMgr());
    EXPECT_EQ(inner.getLightSet(true), &inner.getLightMgr()) << "its own while it has changes pending";
    GuiInterface parent;
    GuiInterface* const nested = new GuiInterface();
    parent.addChild(nested, nullptr, false);
    addLight(parent.getLightMgr());
    EXPECT_EQ(nested->getLightSet(true), &parent.getLightMgr()) << "no host: the parent's";
}

// ---- Scripts ------------------------------------------------------------------------------

// Modules written under a search root; the manager records object deliveries.
class GuiInterfaceTest : public ::testing::Test {
protected:
    // Scripts need no device, just a file manager with the temporary tree as its search root.
    void SetUp() override
    {
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        gGuiMgr = &manager;
        manager.init();
    }
    void TearDown() override
    {
        manager.shutdown();
        gGuiMgr = saved_;
        stopFileManager();
    }
    // The digits choose which handlers the module has: 1 and 3 give Menu::d1 and Menu::d3, and a
    // name such as Menu::d2 then finds nothing to bind to.
    void write(const std::string& file, const std::string& module, std::initializer_list<int> digits) const
    {
        const PVMAssembler::Module m = guitest::digitHandlers(module, digits);
        tree.write(file, std::string(m.bytes.begin(), m.bytes.end()));
    }
    static int trace(GuiInterface& ui)
    {
        // The interface must have a script, as the pointer is dereferenced unchecked. The script
        // reports through its own Menu::trace function which handlers have run; after one run of
        // d1 it returns 1.
        GuiScript& script = *ui.getScript();
        return script.callFunctionInt(script.findFunction("Menu::trace"), 0);
    }
    // The interface bound to Menu::d1, with children bound to Menu::d2 and Menu::d3 and a
    // run-time child.
    static std::unique_ptr<GuiInterface> menu()
    {
        // The function names are set before there is a script, so they stay pending until
        // setScript binds them. The order of the children matters, because the tests reach two and
        // three by the indices 0 and 1.
        auto ui = std::make_unique<GuiInterface>();
        ui->setName("ui");
        ui->setFunctionFromScript("Menu::d1", nullptr);
        child(*ui, "two")->setFunctionFromScript("Menu::d2", nullptr);
        child(*ui, "three")->setFunctionFromScript("Menu::d3", nullptr);
        child(*ui, "made", GuiObject::kRunTime);
        return ui;
    }

    TempTree tree;
    guitest::TestManager manager;

private:
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiInterfaceTest, ReplacingTheScriptRebindsTheTreeAndDropsRunTimeObjects)
{
    write("A.pvm", "Menu", {1, 2, 3});
    write("B.pvm", "Menu", {1, 3});
    std::unique_ptr<GuiInterface> ui = menu();
    ASSERT_TRUE(ui->setScript("A.pvm"));
    GuiScript* const a = ui->getScript();
    for (GuiObject* node : {static_cast<GuiObject*>(ui.get()), ui->getChild(0), ui->getChild(1)}) {
        EXPECT_NE(node->getFunction(), nullptr) << node->getName();
        EXPECT_EQ(node->getFunctionScript(), a) << node->getName();
    }
    // Attaching the first script leaves the run-time child alone; it is the replacement below that
    // removes it.
    ASSERT_EQ(ui->getChildCount(), 3);

    // Makes the script about to be deleted the current one, to check that the manager does not
    // keep a pointer to it.
    manager.setCurrentScript(a);
    ASSERT_TRUE(ui->setScript("B.pvm"));
    EXPECT_EQ(manager.getCurrentScript(), nullptr) << "the deleted script is nobody's current one";
    EXPECT_EQ(ui->getChildCount(), 2) << "the run-time object went, the file's stayed";
    EXPECT_NE(ui->getFunction(), nullptr);
    // B.pvm lacks d2, so the node loses its function but keeps the name, which lets a later script
    // that has d2 bind it again.
    EXPECT_EQ(ui->getChild(0)->getFunction(), nullptr);
    EXPECT_STREQ(ui->getChild(0)->getFunctionName(), "Menu::d2") << "pending";
    EXPECT_NE(ui->getChild(1)->getFunction(), nullptr);
    EXPECT_EQ(ui->getChild(1)->getFunctionScript(), ui->getScript());

    // The cast selects the overload that takes a module name. A null name removes the script,
    // counts as success and keeps the function names.
    EXPECT_TRUE(ui->setScript(static_cast<const char*>(nullptr)));
    EXPECT_EQ(ui->getScript(), nullptr);
    EXPECT_STREQ(ui->getFunctionName(), "Menu::d1");

    // Failure does not restore the earlier state: an unloaded script stays attached and every
    // function is unbound. Callers must check the result or isLoaded, not just that a script is
    // there.
    EXPECT_FALSE(ui->setScript("Missing.pvm"));
    ASSERT_NE(ui->getScript(), nullptr) << "the new script stays attached";
    EXPECT_FALSE(ui->getScript()->isLoaded());
    EXPECT_EQ(ui->getFunction(), nullptr);
    EXPECT_STREQ(ui->getChild(1)->getFunctionName(), "Menu::d3");
    EXPECT_TRUE(ui->setScript("A.pvm")) << "the pending names bind again";
    EXPECT_NE(ui->getChild(0)->getFunction(), nullptr);
}

TEST_F(GuiInterfaceTest, ReloadingLoadsEachScriptAgainFromItsModuleOnDisk)
{
    write("Menu.pvm", "Menu", {1, 2, 3});
    GuiScreen* const screen = manager.createScreen(true);
    std::unique_ptr<GuiInterface> owned = menu();
    GuiInterface* const ui = owned.get();
    ASSERT_TRUE(ui->setScript("Menu.pvm"));
    // The screen owns the interface from here on. The raw pointer stays usable because reloading
    // replaces the script and keeps the interface object.
    screen->addInterface(owned.release(), true);
    GuiInterface* const plain = new GuiInterface();
    screen->addInterface(plain, true);
    ASSERT_NE(ui->getChild(0)->getFunction(), nullptr);

    // The same file is rewritten without d2. The lost binding below can thus come only from
    // reading the disk again, not from reusing the loaded module.
    write("Menu.pvm", "Menu", {1, 3});
    manager.reloadInterfaces();
    ASSERT_NE(ui->getScript(), nullptr);
    EXPECT_STREQ(ui->getScript()->getModuleName(), "Menu.pvm");
    EXPECT_EQ(ui->getChildCount(), 2) << "the run-time object went";
    EXPECT_EQ(ui->getChild(0)->getFunction(), nullptr) << "the rewritten module lacks Menu::d2";
    EXPECT_NE(ui->getChild(1)->getFunction(), nullptr);
    EXPECT_EQ(plain->getScript(), nullptr) << "an interface without a script gets none";
}

TEST_F(GuiInterfaceTest, ProcessEventCallsTheRootsFunctionInTheInterfacesScript)
{
    write("Menu.pvm", "Menu", {1, 2, 3});
    std::unique_ptr<GuiInterface> ui = menu();
    GuiEvent event(gevt_Select, 0, 0, 0.0f);
    EXPECT_EQ(ui->processEvent(event), 0) << "no script";
    ASSERT_TRUE(ui->setScript("Menu.pvm"));
    // A different script is made current, so the call has to switch to the interface's script and
    // then put this one back. The 7 is what the called handler returns.
    GuiScript other;
    manager.setCurrentScript(&other);
    EXPECT_EQ(ui->processEvent(event), 7);
    EXPECT_EQ(trace(*ui), 1);
    EXPECT_EQ(manager.getCurrentScript(), &other) << "given back after the call";
    ui->clearFunction();
    // The unchanged trace shows that no handler ran, so the 0 is not a handler's own result.
    EXPECT_EQ(ui->processEvent(event), 0) << "a root without a function";
    EXPECT_EQ(trace(*ui), 1);
    // The other script is a local about to be destroyed, so the manager must let go of it first.
    manager.setCurrentScript(nullptr);
}

TEST(GuiInterfaceValuesTest, FloatsAndFocusSlotsKeepToTheirRanges)
{
    GuiInterface ui;
    ui.setFloat(3, 2.5f);
    ui.setFloat(7, -1.0f);
    // The valid float indices are 0 to 7. Writes outside them are dropped without touching a
    // neighbour, and reads outside them give 0, as does a slot that was not written.
    for (int index : {-1, 8, 9})
        ui.setFloat(index, 1.0f);
    const struct {
        int index;
        float value;
    } reads[] = {{0, 0.0f}, {3, 2.5f}, {7, -1.0f}, {-1, 0.0f}, {8, 0.0f}, {9, 0.0f}};
    for (const auto& r : reads)
        EXPECT_EQ(ui.getFloat(r.index), r.value) << r.index;
    for (int controller : {-2, 4, 100})
        EXPECT_EQ(ui.getFocus(controller), nullptr) << controller;

    // Eight bytes leave room for seven characters and the terminator, which is exactly the folder
    // part with its two backslashes. Cutting the name still counts as success; an interface
    // without a file name gives false and an empty string.
    char name[8];
    EXPECT_FALSE(ui.getResourceName(name, sizeof name, 0));
    EXPECT_STREQ(name, "");
    ui.setFileName("\\menus\\main.ifc.prd");
    EXPECT_TRUE(ui.getResourceName(name, sizeof name, 0));
    EXPECT_STREQ(name, "\\menus\\") << "cut to the buffer, terminated";
}

// ---- Destruction --------------------------------------------------------------------------

class GuiInterfaceDestructionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gGuiMgr = &manager;
        // Object events are recorded but not passed on to scripts, which the made-up function
        // symbol in scripted() depends on.
        manager.recordObjects = true;
        manager.callScripts = false;
    }
    void TearDown() override
    {
        manager.shutdown();
        gGuiMgr = saved_;
    }
    // An interface with a script and a bound root, as one a file made.
    static GuiInterface* scripted()
    {
        auto* ui = new GuiInterface();
        ui->setName("ui");
        ui->setScript(std::make_unique<GuiScript>());
        // The symbol is just a non-null address that makes the root count as bound. It does not
        // point to a function symbol, so nothing may read or call through it.
        ui->bindFunction(reinterpret_cast<const PFuncSymbol*>(ui), "Menu::gone");
        return ui;
    }
    int goneEvents() const
    {
        int n = 0;
        // The comparison adds 1 for each matching delivery.
        for (const guitest::Delivery& d : manager.events)
            n += d.id == kGuiEventInterfaceGone;
        return n;
    }

    guitest::TestManager manager;

private:
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiInterfaceDestructionTest, AHandlerDeletingItsInterfaceOnTheGoneEventDeletesNothingTwice)
{
    // Deleted by the handler, directly and through its screen.
    const std::function<void(GuiObject*)> handlers[] = {
        [](GuiObject* node) { node->deleteObject(); },
        [this](GuiObject*) { manager.destroyScreen(manager.getScreen(0)); },
    };
    for (const auto& handler : handlers) {
        manager.events.clear();
        GuiScreen* const screen = manager.createScreen(true);
        GuiInterface* const ui = scripted();
        screen->addInterface(ui, true);
        // The hook runs inside the deletion, so the handler starts a second deletion of an object
        // already on its way out. That second request must have no effect.
        manager.onObjectEvent = [&](GuiObject* node, int id) {
            if (id == kGuiEventInterfaceGone)
                handler(node);
        };
        // Cleared again so that events from setting up the screen and interface are not counted.
        manager.events.clear();
        ui->deleteObject();
        // The hook holds a reference to this round's handler and must be gone before the loop
        // moves on.
        manager.onObjectEvent = nullptr;
        EXPECT_EQ(goneEvents(), 1);
        // The second handler has already destroyed the screen. After the first it remains and is
        // destroyed here, so that screen 0 is the new one in the next round.
        if (manager.getScreenCount() > 0) {
            EXPECT_TRUE(manager.getScreen(0)->loadedInterfaces().empty()) << "no screen keeps it";
            manager.destroyScreen(manager.getScreen(0));
        }
    }
    // The screen going first deletes it; the handler asking again finds it gone.
    GuiScreen* const screen = manager.createScreen(true);
    screen->addInterface(scripted(), true);
    manager.onObjectEvent = [&](GuiObject*, int id) {
        if (id == kGuiEventInterfaceGone)
            manager.destroyScreen(screen);
    };
    manager.events.clear();
    // Here the request comes back for the same screen while it is being destroyed; one gone event
    // and no remaining screen show that it was carried out once.
    manager.destroyScreen(screen);
    manager.onObjectEvent = nullptr;
    EXPECT_EQ(goneEvents(), 1);
    EXPECT_EQ(manager.getScreenCount(), 0);
}

TEST_F(GuiInterfaceDestructionTest, ChildrenGoWhileTheLightManagerStands)
{
    bool released = false;
    auto* ui = new GuiInterface();
    // The child creates its light while being constructed, so the interface is already marked
    // before the deletion.
    ui->addChild(new LightChild(*ui, released), nullptr, false);
    EXPECT_NE(ui->getFlags() & GuiObject::kHasLightSet, 0u);
    // The interface has to delete its children before its light manager goes, because the child's
    // destructor still looks the manager up and calls it.
    delete ui;
    EXPECT_TRUE(released) << "the child handed its light back to a living manager";
}

} // namespace
