// Interface files loaded through the asset provider from mounted bundles: the objects and
// properties of the loader's elements, the script and its functions, the load event, and
// malformed files that load nothing and leave nothing behind; a load handler installing a
// co-routine.
#include "gui/GuiIfcLoader.h"

#include "Framework/FileManager.h"
#include "Framework/ResourceType.h"
#include "graphics/GrResourceTypes.h"
#include "gui/Gui2D.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiCamController.h"
#include "gui/GuiCoRoutine.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiQuad.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "gui/GuiSizer.h"
#include "gui/GuiText.h"
#include "parser/POperator.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Counts the GUI objects made and freed.
struct CountingHook : GuiAllocatorHook {
    // Counts and then uses plain malloc, so an installed hook changes nothing about the load
    // except the counters.
    void* allocate(size_t size) override
    {
        ++made;
        return std::malloc(size);
    }
    // Every call counts, so made equal to freed means that each allocation seen by the hook was
    // given back while it was installed.
    void free(void* pointer) override
    {
        ++freed;
        std::free(pointer);
    }
    // made - freed is the number of objects still alive, provided the hook was in place for their
    // whole life.
    int made = 0;
    int freed = 0;
};

// The menu: the interface's own function before its script, an object with a function
// and a position, and an object inside a sizer inside a 2D layer.
InterfaceFileWriter mainMenu()
{
    // The handler digits are chosen so that the call order can be read as a number: root d3, A d1,
    // B d2, visited in that order, leave 312 in Main::trace.
    InterfaceFileWriter w;
    w.root.attr("name", "Main");
    // Stands before the script row on purpose: at this point there is no script to bind in, so the
    // name has to wait until Main.pvm loads.
    w.root.add("function", "Main::d3");
    w.root.add("script", "Scripts\\Main.pvm");
    IfcElement& a = w.root.add("object").attr("name", "A");
    a.add("function", "Main::d1");
    a.add("position", "1 2.5 -3");
    IfcElement& layer = w.root.add("DD").attr("name", "Layer");
    IfcElement& row = layer.add("sizer").attr("name", "Row");
    row.add("object").attr("name", "B").add("function", "Main::d2");
    // Comes after the name attribute and must replace "Row". The ampersand also checks that the
    // character survives writing and parsing.
    row.add("name", "Row & Co");
    return w;
}

// Module "Menu": int gRuns;
//   int Menu::init(GuiObject o, GuiEvent e) { gGuiMgr.installCoRoutine("", "Menu::blink", o, 0); return 0; }
//   yield_result Menu::blink(GuiObject o) { yield_result y; for (;;) { gRuns += 1; y.waitTime = 0.25; yield y; } }
//   int Menu::runs() { return gRuns; }
PVMAssembler::Module blinkingMenu()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto yieldType = a.nativeType("yield_result");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto eventType = a.nativeType("GuiEvent", 20);
    const auto coRoutineType = a.nativeType("GuiCoRoutine", 8);
    const auto managerType = a.nativeType("GuiManager", 4);
    const auto install = a.memberRef(managerType, "installCoRoutine");
    const auto waitTime = a.memberRef(yieldType, "waitTime");
    const auto manager = a.externGlobal("gGuiMgr", managerType);
    const auto runs = a.global("gRuns", intType);
    const auto none = a.stringConstant(""), blinkName = a.stringConstant("Menu::blink");
    const auto zero = a.intConstant(0), one = a.intConstant(1);
    const auto quarter = a.floatConstant(0.25f);
    // The labels are made before their code because the function table names them first; place()
    // ties each one to its address later.
    const auto init = a.label(), blink = a.label(), count = a.label();
    a.function("Menu::init", init, P::signature(intType, {objectType, eventType}));
    a.function("Menu::blink", blink, P::signature(yieldType, {objectType}));
    a.function("Menu::runs", count, P::signature(intType));
    // An empty body ahead of the first placed label, so none of the three named functions starts
    // here.
    a.enter(a.frame({})).ret();

    // One local slot of the co-routine type receives what installCoRoutine returns, although the
    // handler has no use for it.
    const auto f = a.frame({coRoutineType});
    a.place(init).enter(f);
    const auto after = a.label();
    // Sets up the call: the result slot, the address to return to, the four arguments in source
    // order and a 4 that matches their number. The manager is pushed last, on the next line, just
    // before the call.
    a.local(f, 0).code(after).constant(none).constant(blinkName).argument(0).constant(zero).word(4);
    // Execution resumes at the label after the call; the drop then removes the leftover value, so
    // the stack is level before the return.
    a.global(manager).call(install).place(after).drop(1);
    a.constant(zero).returnValue();

    const auto y = a.frame({yieldType});
    a.place(blink).enter(y);
    // Taken after enter(), so the loop jumps back inside the same frame and y is set up just once.
    const auto loop = a.here();
    // An assignment leaves its result on the stack. Dropping it keeps the depth the same on each
    // pass; otherwise the endless loop would grow the stack.
    a.global(runs).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    // A wait of 0.25 s is 15 updates of 1/60 s, the spacing that the co-routine test expects.
    a.local(y, 0).call(waitTime).constant(quarter).op(POperator::kAssign, 3).drop(1);
    // Yields a result holding the wait just stored; when resumed, it drops the value and starts
    // the next pass.
    a.local(y, 0).yield().drop(1).jump(loop);

    // Lets the test read the counter from outside, so a pass of the co-routine shows as a change
    // in the returned value.
    a.place(count).enter(a.frame({})).global(runs).returnValue();
    return a.finish();
}

// Gives each test a manager of its own, a temp tree with the module Main.pvm and an empty bundle.
// Tests fill the bundle with add(), call mount() once and then load by name; entries added after
// mount() are not in the mounted bytes.
class GuiIfcLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The resource types and the file manager come before the manager's init(), and the search
        // root before any script row can ask for a module.
        provideGraphicsResourceTypes();
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        const PVMAssembler::Module module = guitest::digitHandlers("Main", {1, 2, 3});
        // Written at the top of the tree, though the menu asks for "Scripts\\Main.pvm": the tests
        // expect the script to load, so its folder in the row need not exist.
        tree.write("Main.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        // The global is set before init() and put back after shutdown(), so it points at this
        // manager for as long as the manager runs.
        gGuiMgr = &manager;
        manager.init();
        manager.recordObjects = true;
        bundle.addType("Ifc", kIfcKindVersion);
    }
    void TearDown() override
    {
        // The manager shuts down while the global still names it and the file manager is still
        // running. Interfaces owned by a test body are already gone by now.
        manager.shutdown();
        gGuiMgr = saved;
        stopFileManager();
    }
    void add(uint32_t id, const std::string& path, const Bytes& file)
    {
        bundle.addResource(InterfaceFileWriter::entry(id, path, file));
    }
    // make_unique builds the new bundle before the assignment releases the old one, so a test that
    // mounts twice resets rom first. The assertion leaves only this method; the test itself goes
    // on.
    void mount()
    {
        rom = std::make_unique<RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
    }
    GuiAssetProvider& provider() { return *manager.getAssetProvider(); }
    // The object events delivered, as "name id" lines.
    std::vector<std::string> delivered() const
    {
        std::vector<std::string> out;
        for (const guitest::Delivery& d : manager.events)
            out.push_back(d.who + " " + std::to_string(d.id));
        return out;
    }
    // Main::trace returns the digits of the handlers called so far, in order: d3, d1, d2 give 312.
    // The interface must have a script with that function.
    static int trace(GuiInterface& ui)
    {
        GuiScript& script = *ui.getScript();
        return script.callFunctionInt(script.findFunction("Main::trace"), 0);
    }

    // Members are destroyed in reverse order: the mounted bundle first, then the manager and the
    // tree, and the resource scope last.
    ResourceTestScope scope;
    TempTree tree;
    guitest::TestManager manager;
    // Read when the fixture is constructed, thus before SetUp puts the test manager in the global.
    GuiManager* saved = gGuiMgr;
    BundleWriter bundle;
    std::unique_ptr<RomBundle> rom;
};

// Runs the same menu through both forms of the file, since compression must not change the tree,
// the bindings or the events.
TEST_F(GuiIfcLoaderTest, AnInterfaceFileBuildsItsTreeAndEveryFunctionGetsTheLoadEventOnce)
{
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        InterfaceFileWriter w = mainMenu();
        w.compress = compress;
        // A fresh writer for each pass; the old one already holds an entry with id 0x100 and the
        // same path.
        bundle = BundleWriter();
        bundle.addType("Ifc", kIfcKindVersion);
        add(0x100, "Menus\\Main.ifc", w.build());
        mount();
        manager.events.clear();

        // Asked for by file name alone, though the entry's path has a folder in front.
        std::unique_ptr<GuiInterface> ui(manager.loadInterface("Main.ifc", -1));
        ASSERT_NE(ui, nullptr);
        EXPECT_STREQ(ui->getName(), "Main");
        EXPECT_STREQ(ui->getFileName(), "\\menus\\main.ifc.prd") << "the resource's debug name";
        ASSERT_NE(ui->getScript(), nullptr);
        EXPECT_TRUE(ui->getScript()->isLoaded());
        EXPECT_EQ(manager.getCurrentScript(), nullptr) << "the caller's current script back";

        ASSERT_EQ(ui->getChildCount(), 2);
        GuiObject* a = ui->getChild(0);
        EXPECT_STREQ(a->getName(), "A");
        const Point3 at = a->getPosition();
        EXPECT_EQ(at.x, 1.0f);
        EXPECT_EQ(at.y, 2.5f);
        EXPECT_EQ(at.z, -3.0f);
        GuiObject* layer = ui->getChild(1);
        EXPECT_EQ(layer->getType(), GuiObject::k2D);
        ASSERT_EQ(layer->getChildCount(), 1);
        GuiObject* row = layer->getChild(0);
        EXPECT_EQ(row->getType(), GuiObject::kSizer);
        EXPECT_STREQ(row->getName(), "Row & Co") << "the name element after the attribute";
        ASSERT_EQ(row->getChildCount(), 1);
        EXPECT_STREQ(row->getChild(0)->getName(), "B");

        // 65536 is gevt_Initialize. Layer and Row have no function and are missing here; the rest
        // follow the tree from parent to child.
        EXPECT_EQ(delivered(), (std::vector<std::string>{"Main 65536", "A 65536", "B 65536"}));
        EXPECT_EQ(trace(*ui), 312) << "the function before the script bound when it loaded";
        // The file name and load event are set on the provider for the length of a load only;
        // values left over would leak into the next one.
        EXPECT_STREQ(provider().getCurrentFileName(), "");
        EXPECT_EQ(provider().getDefaultLoadEvent(), gevt_Initialize);
        // The interface goes before the bundle it came from, and the bundle before the next pass
        // mounts its own.
        ui.reset();
        rom.reset();
    }
}

TEST_F(GuiIfcLoaderTest, TheLoadEventIsTheCallersAndScreensSendOnLoad)
{
    add(0x100, "Menus\\Main.ifc", mainMenu().build());
    mount();
    // Both -1 and 0 ask for the default event; other values are sent as given, even one such as
    // 0x40 with no name here.
    const struct {
        int event;
        int sent;
    } cases[] = {{-1, gevt_Initialize}, {0, gevt_Initialize}, {gevt_OnLoad, gevt_OnLoad}, {0x40, 0x40}};
    for (const auto& c : cases) {
        manager.events.clear();
        // The full form, with leading backslash, folder and .prd ending, must find the same entry
        // as the bare file name used elsewhere.
        std::unique_ptr<GuiInterface> ui(manager.loadInterface("\\Menus\\Main.ifc.prd", c.event));
        ASSERT_NE(ui, nullptr) << c.event;
        // Three functions in the menu, on Main, A and B, make three deliveries.
        ASSERT_EQ(manager.events.size(), 3u) << c.event;
        for (const guitest::Delivery& d : manager.events)
            EXPECT_EQ(d.id, c.sent) << c.event << " " << d.who;
    }

    manager.events.clear();
    GuiScreen* screen = manager.createScreen(true);
    GuiInterface* shown = screen->loadInterface("Main.ifc");
    ASSERT_NE(shown, nullptr);
    ASSERT_FALSE(manager.events.empty());
    EXPECT_EQ(manager.events[0].id, gevt_OnLoad);
    // Deleted by the test while the manager and the screen still exist.
    delete shown;

    manager.events.clear();
    // Called through the popup host base with no event argument, the way a caller that knows just
    // that base would load.
    std::unique_ptr<GuiInterface> popup(static_cast<GuiPopupHost&>(manager).loadInterface("Main.ifc"));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(manager.events[0].id, gevt_Initialize) << "popups and the cursor take the default";
}

// Each file fails at a different point: cut off in the middle, damaged compressed data, no
// interface element, no bytes, no entry at all. The outcome must be the same null result and a
// clean provider and manager.
TEST_F(GuiIfcLoaderTest, MalformedFilesLoadNothingAndLeaveNothingBehind)
{
    const Bytes whole = mainMenu().build();
    InterfaceFileWriter compressed = mainMenu();
    compressed.compress = true;
    Bytes badZlib = compressed.build();
    // XOR with a nonzero value always changes the byte, and the middle of the file lies well
    // inside the compressed data.
    badZlib[badZlib.size() / 2] ^= 0x5A;
    InterfaceFileWriter noInterface;
    // Renaming the root element leaves well-formed objects with no interface around them, so the
    // parse itself works but yields no root to return.
    noInterface.root.name = "object";
    noInterface.root.attr("name", "Loose");
    noInterface.root.add("object").add("name", "Inner");
    // Three quarters of the file is enough for some objects to be made before the text ends, which
    // the made > 0 check below relies on.
    add(0x101, "Bad\\Truncated.ifc", Bytes(whole.begin(), whole.begin() + long(whole.size() * 3 / 4)));
    add(0x102, "Bad\\Zlib.ifc", badZlib);
    add(0x103, "Bad\\NoUi.ifc", noInterface.build());
    add(0x104, "Bad\\Empty.ifc", Bytes());
    mount();

    for (const char* name : {"Truncated.ifc", "Zlib.ifc", "NoUi.ifc", "Empty.ifc", "Unknown.ifc", ""}) {
        // A new hook for each name starts the counts at zero. It lives in the loop body, so the
        // global is cleared before it goes out of scope.
        CountingHook hook;
        gGuiAllocatorHook = &hook;
        manager.events.clear();
        GuiInterface* ui = manager.loadInterface(name, -1);
        gGuiAllocatorHook = nullptr;
        EXPECT_EQ(ui, nullptr) << name;
        EXPECT_EQ(hook.made, hook.freed) << name << ": every object of the parse deleted";
        // Guards against an empty pass: 0 made and 0 freed would also be equal. These two files
        // must really have created objects and then deleted them.
        if (std::string(name) == "Truncated.ifc" || std::string(name) == "NoUi.ifc") {
            EXPECT_GT(hook.made, 0) << name << " made objects before it failed";
        }
        // A root deleted after its script loaded hears only that it goes.
        for (const guitest::Delivery& d : manager.events)
            EXPECT_EQ(d.id, kGuiEventInterfaceGone) << name << " " << d.who;
        EXPECT_STREQ(provider().getCurrentFileName(), "") << name;
        EXPECT_EQ(provider().getDefaultLoadEvent(), gevt_Initialize) << name;
        EXPECT_EQ(manager.getCurrentScript(), nullptr) << name << ": no script of a deleted interface";
    }
}

// Covers a file with several candidates: the later interface wins, and the earlier one, its child
// and the loose object are deleted during the load.
TEST_F(GuiIfcLoaderTest, TheRootIsTheLastInterfaceAndObjectsOutsideItGo)
{
    InterfaceFileWriter w;
    w.root.name = "group";
    w.root.add("object").attr("name", "Outside");
    // First and One are complete and valid; they are dropped only because another interface
    // follows.
    w.root.add("interface").attr("name", "First").add("object").attr("name", "One");
    IfcElement& second = w.root.add("interface").attr("name", "Second");
    second.add("object").attr("name", "Two");
    second.add("position", "");  // an empty value: zeros, the element still applies
    w.root.add("position", "5 5 5");  // no enclosing object: nothing
    w.root.add("unknown").add("name", "Nobody");
    add(0x100, "Two.ifc", w.build());
    mount();
    CountingHook hook;
    gGuiAllocatorHook = &hook;
    GuiInterface* ui = manager.loadInterface("Two.ifc", -1);
    ASSERT_NE(ui, nullptr);
    EXPECT_STREQ(ui->getName(), "Second");
    // The interface was nested in a group element in the file, but the object returned must hang
    // from nothing.
    EXPECT_EQ(ui->getParent(), nullptr);
    EXPECT_EQ(ui->getChildCount(), 1);
    // Of the five objects Outside, First, One, Second and Two, the first three are freed. The hook
    // stays installed past the load so that the delete below is counted as well.
    EXPECT_EQ(hook.made - hook.freed, 2) << "the root and its child stay";
    delete ui;
    gGuiAllocatorHook = nullptr;
    EXPECT_EQ(hook.made, hook.freed);
}

// A missing module is not a failure of the load: the tree is still returned, with the function
// names kept for later.
TEST_F(GuiIfcLoaderTest, AScriptThatDoesNotLoadLeavesTheFunctionsPending)
{
    InterfaceFileWriter w;
    w.root.add("script", "Missing.pvm");
    w.root.add("object").attr("name", "A").add("function", "Main::d1");
    add(0x100, "Lost.ifc", w.build());
    mount();
    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Lost.ifc", -1));
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(ui->getScript(), nullptr) << "the new script stays attached";
    EXPECT_FALSE(ui->getScript()->isLoaded());
    EXPECT_STREQ(ui->getChild(0)->getFunctionName(), "Main::d1");
    EXPECT_EQ(ui->getChild(0)->getFunction(), nullptr);
    EXPECT_TRUE(manager.events.empty()) << "nothing bound, nothing called";
    // Loading a real module into the same interface must go back over the waiting names; A's d1
    // exists in Main.pvm and binds now.
    EXPECT_TRUE(ui->setScript("Main.pvm"));
    EXPECT_NE(ui->getChild(0)->getFunction(), nullptr) << "bound when a script loads";
}

// The rows that configure plain objects, interfaces, sizers, 2D layers and the GUI camera:
// one file, each object showing one group of rows.
TEST_F(GuiIfcLoaderTest, TheElementsSetTheFieldsTheirRowsName)
{
    InterfaceFileWriter w;
    w.root.attr("name", "Ui");
    // Two rows of the same kind add up: 0x4 | 0x1 = 0x5. The flags row of the sizer below replaces
    // instead.
    w.root.add("attributes", "0x4");
    w.root.add("attributes", "0x1");
    IfcElement& moved = w.root.add("object").attr("name", "Moved");
    // Nine numbers for the three axes, then the position 5 6 7. The scale of 2 after it doubles
    // the axes and leaves the position alone, so the rows read 2 on the diagonal and 5 6 7 last.
    moved.add("xform", "1 0 0  0 1 0  0 0 1  5 6 7");
    moved.add("scale", "2");
    moved.add("fade", "0.5");
    moved.add("cull", "3.5");
    IfcElement& item = moved.add("sizeritem", "3 -2");
    // Attribute names match in either case, so F and f are the same option and combine: 0x2 | 0x10
    // = 0x12. The s attribute gives the growth.
    item.attr("F", "0x2").attr("s", "4").attr("f", "0x10");
    IfcElement& quiet = w.root.add("object").attr("name", "Quiet");
    // These rows must be accepted without any visible effect; Quiet is later compared with a newly
    // made object.
    quiet.add("specular", "0xFF0000FF");
    quiet.add("cloth", "Cloth.dat");
    quiet.add("wind", "2 1.0 2.0");
    quiet.add("compress", "yes");
    quiet.add("unknown").add("position", "9 9 9");  // no enclosing object inside it
    IfcElement& group = w.root.add("object").attr("name", "Group");
    // A sequencer makes no object of its own: the position inside it moves Group, and Inner
    // becomes Group's direct child.
    IfcElement& sequencer = group.add("sequencer");
    sequencer.add("position", "1 2 3");
    sequencer.add("object").attr("name", "Inner");
    IfcElement& row = w.root.add("sizer").attr("name", "Row");
    row.add("flags", "0x1");
    row.add("sflags", "5");
    row.add("stretch", "2.5");
    IfcElement& layer = w.root.add("DD").attr("name", "Layer");
    layer.add("attr", "0x1");
    layer.add("stretch", "7");  // a sizer's row: nothing on a layer
    // The camera rows sit in the layer but act on the manager's camera controller, which is where
    // the checks at the end look.
    layer.add("camflags", "0x12");
    layer.add("projection", "0.5 200 1.2");
    add(0x100, "Rows.ifc", w.build());
    mount();

    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Rows.ifc", -1));
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getAttributes(), 0x5u) << "ORed";
    // Moved, Quiet, Group, Row and Layer; neither the unknown element nor the sequencer adds a
    // child.
    ASSERT_EQ(ui->getChildCount(), 5);

    GuiObject* m = ui->findObject("Moved");
    ASSERT_NE(m, nullptr);
    const float rows[4][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {5, 6, 7}};
    for (int r = 0; r < 4; ++r) {
        const Point3 got = m->getRow(r);
        EXPECT_EQ(got.x, rows[r][0]) << r;
        EXPECT_EQ(got.y, rows[r][1]) << r;
        EXPECT_EQ(got.z, rows[r][2]) << r;
    }
    EXPECT_EQ(m->getFade(), 0.5f);
    EXPECT_EQ(m->getCullRadius(), 3.5f);
    ASSERT_NE(m->getSizerItem(), nullptr);
    EXPECT_EQ(m->getSizerItem()->before, 3);
    EXPECT_EQ(m->getSizerItem()->after, -2);
    EXPECT_EQ(m->getSizerItem()->options, 0x12) << "each F attribute ORed";
    EXPECT_EQ(m->getSizerItem()->growth, 4);

    GuiObject* q = ui->findObject("Quiet");
    // A default object supplies the expected flags, so the check holds without spelling out a
    // number.
    const GuiObject plain;
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->getFlags(), plain.getFlags());
    EXPECT_EQ(q->getChildCount(), 0);
    const Point3 at = q->getPosition();
    EXPECT_EQ(at.x, 0.0f) << "the position inside the unknown element applies to nothing";
    EXPECT_EQ(at.y, 0.0f);
    EXPECT_EQ(at.z, 0.0f);
    EXPECT_EQ(q->getFade(), 1.0f);

    GuiObject* g = ui->findObject("Group");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getPosition().z, 3.0f) << "a sequencer's children act on its enclosing object";
    ASSERT_EQ(g->getChildCount(), 1);
    EXPECT_STREQ(g->getChild(0)->getName(), "Inner");

    auto* sizer = static_cast<GuiSizer*>(ui->findObject("Row"));
    ASSERT_NE(sizer, nullptr);
    EXPECT_EQ(sizer->getFlags(), 0x1u) << "the class's 0x140 replaced";
    EXPECT_EQ(sizer->getOptions(), 5u);
    EXPECT_EQ(sizer->getSize(), 2.5f);

    auto* layerObject = static_cast<Gui2D*>(ui->findObject("Layer"));
    ASSERT_NE(layerObject, nullptr);
    EXPECT_EQ(layerObject->getOptions(), 0x1u);
    GuiCamController& controller = *manager.getCamController();
    EXPECT_EQ(controller.getFlags(), 0x12u);
    EXPECT_EQ(controller.getCamera().view().nearZ(), 0.5f);
    EXPECT_EQ(controller.getCamera().view().farZ(), 200.0f);
    EXPECT_EQ(controller.getCamera().getRequestedFov(), 1.2f);
}

// Quads and cross-references: sizes, colours, flags and centring from their rows.
TEST_F(GuiIfcLoaderTest, QuadAndXrefRowsTable)
{
    InterfaceFileWriter w;
    // No rows at all, so this one shows the class's default size of 100 x 75.
    w.root.add("quad").attr("name", "Plain");
    w.root.add("quad").attr("name", "Sized").add("dimension", "200 50 0");
    // Alpha is the last byte in the file and the first in memory: 0xFF000080 becomes 0x80FF0000.
    w.root.add("quad").attr("name", "Tinted").add("diffuse", "0xFF000080");
    w.root.add("quad").attr("name", "Selected").add("color", "0x00FF00FF").attr("selector", "x");
    IfcElement& centred = w.root.add("quad").attr("name", "Centred");
    // The flags come before the size, so the dimension must respect them: 40 x 20 is laid out as
    // -20, -10 to 20, 10.
    centred.add("qflags", "0x6");
    centred.add("dimension", "40 20 0");
    // Out of byte range on purpose: 300 must be held at 255, where simple truncation would give
    // 44.
    w.root.add("quad").attr("name", "Killed").add("alphakill", "300");
    w.root.add("quad").attr("name", "Half").add("alphakill", "128");
    // The texture is not found, yet centring still applies to the default size: half of 100 x 75
    // gives -50, -37.5 to 50, 37.5.
    w.root.add("quad").attr("name", "Missing").add("bitmap", "Missing.tif").attr("center", "true");
    // The value is compared with case, so "True" does not centre.
    w.root.add("quad").attr("name", "NotCentred").add("bitmap", "Missing.tif").attr("center", "True");
    w.root.add("xref").attr("name", "X").add("flags", "0x1");
    w.root.add("xref").attr("name", "Y");
    // A quad's row on a plain object. Nothing below looks at this object; the row must simply not
    // stop the load.
    w.root.add("object").attr("name", "NotAQuad").add("dimension", "1 1 0");
    add(0x100, "Quads.ifc", w.build());
    mount();
    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Quads.ifc", -1));
    ASSERT_NE(ui, nullptr);

    // Two values mean something special: colour 0xFFFFFFFF stands for a quad's default colour, and
    // alphaRef 0 for no check of the alpha reference.
    const struct {
        const char* name;
        float x0, y0, x2, y2;
        uint32_t colour;
        uint8_t alphaRef;
    } quads[] = {
        {"Plain", 0, 0, 100, 75, 0xFFFFFFFF, 0},
        {"Sized", 0, 0, 200, 50, 0xFFFFFFFF, 0},
        {"Tinted", 0, 0, 100, 75, 0x80FF0000, 0},
        {"Selected", 0, 0, 100, 75, 0xFF00FF00, 0},
        {"Centred", -20, -10, 20, 10, 0xFFFFFFFF, 0},
        {"Killed", 0, 0, 100, 75, 0xFFFFFFFF, 255},
        {"Half", 0, 0, 100, 75, 0xFFFFFFFF, 128},
        {"Missing", -50, -37.5f, 50, 37.5f, 0xFFFFFFFF, 0},
        {"NotCentred", 0, 0, 100, 75, 0xFFFFFFFF, 0},
    };
    // Source of the default colour for the rows marked 0xFFFFFFFF, so the table need not know its
    // value.
    const GuiQuad fresh;
    for (const auto& c : quads) {
        SCOPED_TRACE(c.name);
        GuiObject* object = ui->findObject(c.name);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->getType(), GuiObject::kQuad);
        const GuiQuad& quad = *static_cast<GuiQuad*>(object);
        EXPECT_EQ(quad.quad().getCorner(0).x, c.x0);
        EXPECT_EQ(quad.quad().getCorner(0).y, c.y0);
        EXPECT_EQ(quad.quad().getCorner(2).x, c.x2);
        EXPECT_EQ(quad.quad().getCorner(2).y, c.y2);
        const uint32_t colour = c.colour == 0xFFFFFFFF ? fresh.quad().material().getColor() : c.colour;
        EXPECT_EQ(quad.quad().material().getColor(), colour);
        // Holds for the whole table: the only bitmap named in this file does not exist.
        EXPECT_EQ(quad.quad().material().getTexture(), nullptr);
        if (c.alphaRef) {
            EXPECT_EQ(quad.quad().material().getAlphaRef(), c.alphaRef);
        }
    }
    EXPECT_EQ(static_cast<GuiQuad*>(ui->findObject("Centred"))->getQuadFlags(), 0x6u);
    EXPECT_EQ(ui->findObject("X")->getType(), GuiObject::kXref);
    EXPECT_EQ(ui->findObject("X")->getFlags(), 0x1u) << "the class's 0x80 lost";
    EXPECT_EQ(ui->findObject("Y")->getFlags(), 0x80u);

    // A copy is a quad of the same size and colour; scripts make quads by code 2.
    std::unique_ptr<GuiObject> copy(ui->findObject("Tinted")->clone(nullptr));
    ASSERT_EQ(copy->getType(), GuiObject::kQuad);
    EXPECT_EQ(static_cast<GuiQuad&>(*copy).quad().material().getColor(), 0x80FF0000u);
    EXPECT_EQ(static_cast<GuiQuad&>(*copy).width(), 100.0f);
    std::unique_ptr<GuiObject> made(manager.createObject(GuiObject::kQuad));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isType(GuiObject::kQuad));
    EXPECT_EQ(static_cast<GuiQuad&>(*made).height(), 75.0f);
}

// Texts: "value" sets the text of a text element only; without a font the font's rows
// change nothing.
TEST_F(GuiIfcLoaderTest, TextRowsWithoutAFont)
{
    // The font row names a font that is not there, so the colour and alpha rows after it have
    // nothing to act on and must be harmless.
    InterfaceFileWriter w;
    IfcElement& label = w.root.add("text").attr("name", "Label");
    label.add("value", "Start & go");
    label.add("font", "Missing.fdx");
    label.add("diffuse", "0xFF000080");
    label.add("alphakill", "9");
    w.root.add("quad").attr("name", "Q").add("value", "ignored");
    add(0x100, "Texts.ifc", w.build());
    mount();
    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Texts.ifc", -1));
    ASSERT_NE(ui, nullptr);
    GuiObject* object = ui->findObject("Label");
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->getType(), GuiObject::kText);
    auto& text = static_cast<GuiText&>(*object);
    EXPECT_STREQ(text.getText(), "Start & go");
    EXPECT_EQ(text.getFontObject(), nullptr) << "no such font";
    // An exact match: setting the text raises this one flag, and the other rows add none.
    EXPECT_EQ(text.getFlags(), GuiText::kTextChanged);

    std::unique_ptr<GuiObject> copy(text.clone(nullptr));
    ASSERT_EQ(copy->getType(), GuiObject::kText);
    EXPECT_STREQ(static_cast<GuiText&>(*copy).getText(), "Start & go");
    std::unique_ptr<GuiObject> made(manager.createObject(GuiObject::kText));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isType(GuiObject::kText));
}

// Planes stay 0.002 apart and at least 0.002; a third number of 0 keeps the field of view.
TEST_F(GuiIfcLoaderTest, ProjectionKeepsThePlanesApart)
{
    // The near plane is raised to 0.002 first, then the far plane to at least near + 0.002. So "0
    // 0 0" gives 0.002 and 0.004, and "5 1 0" moves far from 1 to 5.002. In the third case -3
    // keeps the field of view, just as 0 does.
    const struct {
        const char* value;
        float nearZ, farZ;
    } cases[] = {
        {"0 0 0", 0.002f, 0.004f},
        {"5 1 0", 5.0f, 5.002f},
        {"-1 50 -3", 0.002f, 50.0f},
        {"", 0.002f, 0.004f},  // no value: zeros
    };
    // The number serves as resource id and as part of the name, so the first file is P256.ifc. The
    // second loop restarts from the same value to find the files in the same order.
    int id = 0x100;
    for (const auto& c : cases) {
        InterfaceFileWriter w;
        w.root.add("projection", c.value);
        const std::string name = "P" + std::to_string(id) + ".ifc";
        add(id++, name, w.build());
    }
    mount();
    GuiCamera& camera = manager.getCamController()->getCamera();
    // Set once, before any load: each case must leave 0.9 in place, so a value changed by one of
    // them would fail there.
    camera.setFov(0.9f);
    id = 0x100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The camera outlives the interfaces, so its planes are reset for each case; a load that
        // changed nothing would leave 1 and 100 and fail.
        camera.setNearPlane(1.0f);
        camera.setFarPlane(100.0f);
        std::unique_ptr<GuiInterface> ui(manager.loadInterface(("P" + std::to_string(id++) + ".ifc").c_str(), -1));
        ASSERT_NE(ui, nullptr);
        // Compared with a float tolerance, since a sum such as 5 + 0.002 is rounded.
        EXPECT_FLOAT_EQ(camera.view().nearZ(), c.nearZ);
        EXPECT_FLOAT_EQ(camera.view().farZ(), c.farZ);
        EXPECT_EQ(camera.getRequestedFov(), 0.9f);
    }
}

// A parse starts with no current script and gives the caller's back: a load from inside
// another interface's script binds none of its names there.
TEST_F(GuiIfcLoaderTest, FunctionsBindOnlyInTheirOwnInterfacesScript)
{
    add(0x100, "Menus\\Main.ifc", mainMenu().build());
    InterfaceFileWriter bare;
    // Names a function of Main.pvm but has no script row, so the only script it could bind in is
    // the caller's.
    bare.root.add("object").attr("name", "A").add("function", "Main::d1");
    add(0x101, "Bare.ifc", bare.build());
    mount();
    std::unique_ptr<GuiInterface> caller(manager.loadInterface("Main.ifc", -1));
    ASSERT_NE(caller, nullptr);
    GuiScript* const callers = caller->getScript();
    ASSERT_NE(callers, nullptr);
    // Makes sure the name can be found in the caller's script; otherwise the missing binding below
    // would prove nothing.
    ASSERT_NE(callers->findFunction("Main::d1"), nullptr);

    manager.setCurrentScript(callers);
    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Bare.ifc", -1));
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getChild(0)->getFunction(), nullptr) << "not bound in the caller's script";
    EXPECT_STREQ(ui->getChild(0)->getFunctionName(), "Main::d1") << "pending";
    EXPECT_EQ(manager.getCurrentScript(), callers) << "the caller's script current again";

    // A second load of the menu: the function after the script binds at once, the one
    // before it when the script loads, and the caller's script is current after.
    manager.events.clear();
    std::unique_ptr<GuiInterface> again(manager.loadInterface("Main.ifc", -1));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->getFunction(), nullptr);
    EXPECT_NE(again->findObject("A")->getFunction(), nullptr);
    EXPECT_EQ(manager.getCurrentScript(), callers);
    // The current script belongs to caller, which is destroyed when the test ends, so the manager
    // must stop pointing at it first.
    manager.setCurrentScript(nullptr);
}

// The corpus in fuzz/corpus/InterfaceFile is written by this test when
// INTERFACE_FILE_FUZZ_SEED_DIR names a folder; every run checks that each seed parses or
// fails as it says, and that a failed parse leaves no object behind.
TEST_F(GuiIfcLoaderTest, FuzzSeedsParseAsExpected)
{
    // Null when the variable is not set, and then nothing is written.
    const char* folder = std::getenv("INTERFACE_FILE_FUZZ_SEED_DIR");
    for (const InterfaceSeed& seed : interfaceFileFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        CountingHook hook;
        gGuiAllocatorHook = &hook;
        {
            // The loader is used directly and goes out of scope before the hook is removed, so the
            // objects it still owns are freed while they are being counted.
            GuiIfcLoader loader(&provider());
            const bool parsed = loader.parse(seed.bytes.data(), seed.bytes.size(), seed.fileName.c_str());
            EXPECT_EQ(parsed, seed.parses);
            if (parsed) {
                EXPECT_NE(loader.getRoot(), nullptr);
            }
        }
        gGuiAllocatorHook = nullptr;
        // For a seed that parses, this rules out equal counts of zero; a failing seed may stop
        // before it makes anything.
        if (seed.parses) {
            EXPECT_GT(hook.made, 0);
        }
        EXPECT_EQ(hook.made, hook.freed) << "the loader deletes what it was not asked for";
        // These parses do not go through manager.loadInterface(), so the current script is cleared
        // by hand before the next seed.
        manager.setCurrentScript(nullptr);
        if (folder) {
            // Binary mode keeps the bytes as they are. The folder must exist already, since
            // opening a stream does not create it, and the check on the stream then fails.
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

// Follows the whole chain: the load event calls Menu::init, which installs Menu::blink through
// gGuiMgr, and manager.update() then resumes it when its wait is over.
TEST_F(GuiIfcLoaderTest, ALoadHandlerInstallsACoRoutineTheUpdatesRunAsItsWaitsSay)
{
    const PVMAssembler::Module module = blinkingMenu();
    tree.write("Menu.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    InterfaceFileWriter w;
    w.root.attr("name", "Menu");
    w.root.add("script", "Scripts\\Menu.pvm");
    w.root.add("object").attr("name", "Lamp").add("function", "Menu::init");
    add(0x100, "Menus\\Menu.ifc", w.build());
    mount();

    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Menu.ifc", -1));
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(manager.getCoRoutineCount(), 1) << "installed by the load event's handler";
    GuiCoRoutine* const blink = manager.findCoRoutine("Menu::blink");
    ASSERT_NE(blink, nullptr);
    EXPECT_EQ(blink->getScript(), ui->getScript()) << "runs in the interface's script";
    GuiScript& script = *ui->getScript();
    std::vector<int> ranAt;
    for (int update = 1; update <= 40; ++update) {
        // The counter is read on both sides of the update, so a change means the co-routine ran in
        // exactly this update.
        const int before = script.callFunctionInt(script.findFunction("Menu::runs"), 0);
        manager.update(1.0f / 60.0f);
        if (script.callFunctionInt(script.findFunction("Menu::runs"), 0) != before)
            ranAt.push_back(update);
    }
    // 0.25 s at 1/60 s an update is 15 updates: 1, 16, 31. The next would be 46, past the 40 made
    // here.
    EXPECT_EQ(ranAt, (std::vector<int>{1, 16, 31})) << "at once, then every 15 updates";
    // The co-routine runs in the interface's script, so it is destroyed here, before ui releases
    // that script at the end of the test.
    manager.destroyAllCoRoutines();
}

} // namespace
