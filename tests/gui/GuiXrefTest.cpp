// Cross-references and buttons: interfaces shown inside themselves refused, moved between
// cross-references and deleted once; buttons switching their states' looks, calling
// their state functions with themselves, changing their captions, surviving a deleted
// states group, and copies loading their own interface with the source's looks.
#include "gui/GuiXref.h"

#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/PEvent.h"
#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/ResourceType.h"
#include "graphics/GrScreenView.h"
#include "gui/Gui2D.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiQuad.h"
#include "gui/GuiScreen.h"
#include "gui/GuiRect.h"
#include "gui/GuiScript.h"
#include "gui/GuiSpinner.h"
#include "gui/GuiText.h"
#include "parser/POperator.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/GuiWidgetTestSupport.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Module "Btn": GuiObject gKept; int gCount;
//   void Btn::pressed(GuiObject o) { gKept = o; gCount += 1; }
//   GuiObject Btn::kept() { return gKept; }
//   int Btn::count() { return gCount; }
// and a spinner's handler: GuiObject gSpunBy; int gSpun;
//   int Btn::spun(GuiObject o, GuiEvent e) { gSpunBy = o; gSpun += 1; return 0; }
//   GuiObject Btn::spunBy() { return gSpunBy; }
//   int Btn::spunCount() { return gSpun; }
PVMAssembler::Module buttonModule()
{
    using P = PVMAssembler;
    // Builds the script in three steps: types, globals and constants first, then the function
    // table, then the bodies. A test reads the globals back through the small getter functions to
    // see what a widget called and with which object.
    P a;
    const auto intType = a.nativeType("int");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto eventType = a.nativeType("GuiEvent", 20);
    const auto kept = a.global("gKept", objectType);
    const auto count = a.global("gCount", intType);
    const auto spunBy = a.global("gSpunBy", objectType);
    const auto spun = a.global("gSpun", intType);
    const auto zero = a.intConstant(0);
    const auto one = a.intConstant(1);
    // Labels are created here and placed later, so the functions can be declared before their code
    // exists.
    const P::Label pressed = a.label(), keptEntry = a.label(), countEntry = a.label();
    const P::Label spunEntry = a.label(), spunByEntry = a.label(), spunCountEntry = a.label();
    a.function("Btn::pressed", pressed, P::signature(P::kNoType, {objectType}));
    a.function("Btn::kept", keptEntry, P::signature(objectType));
    a.function("Btn::count", countEntry, P::signature(intType));
    a.function("Btn::spun", spunEntry, P::signature(intType, {objectType, eventType}));
    a.function("Btn::spunBy", spunByEntry, P::signature(objectType));
    a.function("Btn::spunCount", spunCountEntry, P::signature(intType));
    // The code ahead of the first placed label only enters and returns, so it never runs on into a
    // function body.
    a.enter(a.frame({})).ret();
    // One statement: push the global, push the argument, assign. The value the assignment leaves
    // is not used, so it is dropped to keep the stack level.
    a.place(pressed).enter(a.frame({})).global(kept).argument(0).op(POperator::kAssign, 3).drop(1);
    a.global(count).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.ret();
    a.place(keptEntry).enter(a.frame({})).global(kept).returnValue();
    a.place(countEntry).enter(a.frame({})).global(count).returnValue();
    // The same two statements as in pressed, on globals of their own, so a test can tell a
    // spinner's call from a button's.
    a.place(spunEntry).enter(a.frame({})).global(spunBy).argument(0).op(POperator::kAssign, 3).drop(1);
    a.global(spun).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    // Unlike pressed, this handler is declared with an int result and must leave one.
    a.constant(zero).returnValue();
    a.place(spunByEntry).enter(a.frame({})).global(spunBy).returnValue();
    a.place(spunCountEntry).enter(a.frame({})).global(spun).returnValue();
    return a.finish();
}

// In 0xAARRGGBB order, like the widgets' colours and pixel(). The drawing checks mask off the
// alpha.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// Adds a search root for script files and the interface resource type. Tests put their files into
// textures() or the tree, mount, and then load by name.
class GuiXrefTest : public guitest::GuiWidgetTest {
protected:
    void SetUp() override
    {
        GuiWidgetTest::SetUp();
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        textures().addType("Ifc", kIfcKindVersion);
    }
    void TearDown() override
    {
        // The tables are dropped while the bundles they were loaded from are still mounted; the
        // base TearDown then releases those.
        gLocalizationManager.clear();
        GuiWidgetTest::TearDown();
        stopFileManager();
    }

    // "Btn.ifc": a "StatesGroup" of three 40 x 30 quads A, B, C in red, green and blue,
    // each holding a text "caption", a text ":icon" and an unnamed text, in the default font.
    static InterfaceFileWriter buttonFile()
    {
        // Returned as a writer and not as bytes, so a test can add rows to the root before
        // building it.
        InterfaceFileWriter w;
        w.root.attr("name", "Btn");
        // A state's number is the index of its quad in this group: A is 0, B is 1 and C is 2.
        IfcElement& group = w.root.add("object").attr("name", "StatesGroup");
        const char* const names[] = {"A", "B", "C"};
        // The file has the alpha last and the widgets have it first: 0xFF0000FF here is kRed,
        // 0xFFFF0000, after loading.
        const char* const colours[] = {"0xFF0000FF", "0x00FF00FF", "0x0000FFFF"};  // RGBA in the file
        for (int i = 0; i < 3; ++i) {
            IfcElement& quad = group.add("quad").attr("name", names[i]);
            quad.add("dimension", "40 30 0");
            quad.add("diffuse", colours[i]);
            // This order is relied on below: child 0 is the caption, child 1 the icon text and
            // child 2 the unnamed one.
            for (const char* text : {"caption", ":icon", ""}) {
                IfcElement& t = quad.add("text");
                if (*text)
                    t.attr("name", text);
                t.add("font", guitest::kFont);
                // A known starting string, so a test sees which texts a later call changed and
                // which it left alone.
                t.add("value", "old");
            }
        }
        return w;
    }
    void addButtonFile() { textures().addResource(InterfaceFileWriter::entry(0x7B01, "Btn.ifc", buttonFile().build())); }
    // A button showing a fresh "Btn.ifc".
    std::unique_ptr<GuiButton> loadedButton()
    {
        auto button = std::make_unique<GuiButton>();
        // The raw pointer passes to the button with setInterface; from then on a cross-reference
        // deletes the interface it shows.
        GuiInterface* const ui = manager.loadInterface("Btn.ifc", -1);
        EXPECT_NE(ui, nullptr);
        EXPECT_TRUE(button->setInterface(ui));
        return button;
    }
    // Needs a button that still has its states group and an index below the number of its
    // children; neither is checked here.
    static GuiObject& state(GuiButton& b, int i) { return *b.getStatesGroup()->getChild(i); }
    static bool shown(GuiButton& b, int i) { return state(b, i).isVisible(); }
    // The button drawn at the origin; the pixel inside its quads.
    uint32_t drawnPixel(GuiButton& b)
    {
        beginCleared();
        pushScreenView();
        b.drawTree(1.0f);
        popScreenView();
        // The text "old" is three glyphs of 8 pixels on a line of 16, so it fills 24 x 16 at the
        // origin. The point (32, 24) is clear of that and still inside the 40 x 30 quad.
        const uint32_t p = pixel(32, 24) & 0xFFFFFF;  // below and beside the texts
        gDX9Device.endFrame();
        return p;
    }

    TempTree tree;
};

// ---- Cycles --------------------------------------------------------------------------

TEST_F(GuiXrefTest, AnInterfaceHoldingTheCrossReferenceIsRefusedAndEveryWalkEnds)
{
    // X holds R: R showing X would draw X inside itself.
    auto* x = new GuiInterface();
    // On the heap, because x takes it as a child and it goes with x at the end.
    auto* r = new GuiXref();
    x->addChild(r, nullptr, false);
    EXPECT_FALSE(r->setInterface(x));
    EXPECT_EQ(r->getReference(), nullptr);
    EXPECT_EQ(x->getHost(), nullptr);

    // X -> R1 -> Y -> R2 (a button): R2 showing X closes the ring through a host.
    auto* y = new GuiInterface();
    // The refusal above must leave r usable: another interface is accepted straight afterwards.
    EXPECT_TRUE(r->setInterface(y));
    auto* r2 = new GuiButton();
    y->addChild(r2, nullptr, false);
    // Parent links from r2 end at y, which has no parent. The ring is found only by going on from
    // y to its host r, and from r up to x.
    EXPECT_FALSE(r2->setInterface(x));
    // The shortest ring: y is the interface that r2 itself sits in.
    EXPECT_FALSE(r2->setInterface(y));
    EXPECT_EQ(r2->getReference(), nullptr);
    // An interface elsewhere is fine.
    EXPECT_TRUE(r2->setInterface(new GuiInterface()));

    // Every walk ends (the button is a cross-reference to them too).
    x->updateTree(0.1f, true);
    x->sendEventToTree(true, gevt_OnLoad);
    beginCleared();
    pushScreenView();
    x->drawTree(1.0f);
    popScreenView();
    gDX9Device.endFrame();
    Bounds3 box;
    x->getBounds(box, true);
    GuiScreen* const screen = manager.createScreen(true);
    // Adding x also lists the interfaces shown through cross-references below it, so one call
    // gives three entries.
    screen->addInterface(x, true);
    EXPECT_EQ(screen->loadedInterfaces().size(), 3u) << "x, y and the button's interface, once each";
    // One delete takes the whole chain below x, and each deleted interface must also leave the
    // screen's list, or the screen would keep dangling pointers.
    delete x;
    EXPECT_TRUE(screen->loadedInterfaces().empty());
}

TEST_F(GuiXrefTest, AnInterfaceHostedElsewhereMovesAndIsDeletedOnce)
{
    // On the heap so that it can be deleted in the middle of the test, while r2 lives on to the
    // end of the scope.
    auto* r1 = new GuiXref();
    GuiXref r2;
    auto* y = new GuiInterface();
    ASSERT_TRUE(r2.setInterface(y));
    // An interface has one host at a time. Taking it over must clear the old host's reference,
    // since both hosts would otherwise delete it.
    ASSERT_TRUE(r1->setInterface(y));
    EXPECT_EQ(r2.getReference(), nullptr) << "moved: the old host empties";
    EXPECT_EQ(y->getHost(), r1);
    delete r1;  // deletes y; r2 must not (ASan)

    // Something else deleting the interface empties the reference.
    GuiXref r3;
    auto* z = new GuiInterface();
    ASSERT_TRUE(r3.setInterface(z));
    // The deletion does not go through r3, so the interface has to tell its host. Otherwise r3's
    // destructor would delete z a second time.
    z->deleteObject();
    EXPECT_EQ(r3.getReference(), nullptr);
}

TEST_F(GuiXrefTest, ASelfNamingFileLoadsOnceAndItsWalksEnd)
{
    InterfaceFileWriter loop;
    // The file names itself twice, once through a cross-reference and once through a button, so
    // both kinds of host have to stop the recursion.
    loop.root.attr("name", "Loop");
    loop.root.add("xref").attr("name", "Again").add("xfile", "Loop.ifc");
    loop.root.add("button").attr("name", "AgainB").add("xfile", "Loop.ifc");
    textures().addResource(InterfaceFileWriter::entry(0x7B02, "Loop.ifc", loop.build()));
    mountTextures();
    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Loop.ifc", -1));
    ASSERT_NE(ui, nullptr);
    auto* again = static_cast<GuiXref*>(ui->findObject("Again"));
    ASSERT_NE(again, nullptr);
    // The inner reference stays empty: the file is not loaded again inside itself, and the load as
    // a whole still succeeds.
    EXPECT_EQ(again->getReference(), nullptr);
    ui->updateTree(0.1f, true);
    ui->sendEventToTree(true, gevt_OnLoad);
}

// ---- Bounds and names ----------------------------------------------------------------

TEST_F(GuiXrefTest, CrossReferenceBoundsNeedChildrenAndNameTheShownFile)
{
    addButtonFile();
    mountTextures();
    GuiXref xref;
    Bounds3 box;
    EXPECT_FALSE(xref.getBounds(box, true)) << "nothing shown, no children";
    // Filled beforehand, so the check below shows that a failed call empties the buffer and does
    // not merely leave it alone.
    char name[64] = "x";
    EXPECT_FALSE(xref.getResourceName(name, sizeof name, 0));
    EXPECT_STREQ(name, "");
    ASSERT_TRUE(xref.setInterface(manager.loadInterface("Btn.ifc", -1)));
    EXPECT_FALSE(xref.getBounds(box, false)) << "without children: false, even with a reference";
    ASSERT_TRUE(xref.getBounds(box, true));
    // The three quads lie on top of each other, so their union is as wide as one of them.
    EXPECT_FLOAT_EQ(box.max.x - box.min.x, 40.0f);
    EXPECT_TRUE(xref.getResourceName(name, sizeof name, 0));
    EXPECT_STRNE(name, "");
}

// ---- Buttons -------------------------------------------------------------------------

TEST_F(GuiXrefTest, ChangingStateShowsOneLookAndCallsItsFunctionWithTheButton)
{
    addButtonFile();
    mountTextures();
    const PVMAssembler::Module module = buttonModule();
    // The tree is a search root of the file manager, so the script can be loaded by its bare name.
    tree.write("Btn.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    // Declared before the button, so it is destroyed after it.
    GuiScript script;
    ASSERT_TRUE(script.load("Btn.pvm"));
    // State functions are known by name and looked up in the current script, so it has to be set
    // before the first changeState.
    manager.setCurrentScript(&script);
    // Reads the script's own gCount, so it counts the calls that really reached the script.
    const auto count = [&] { return script.callFunctionInt(script.findFunction("Btn::count"), 0); };

    std::unique_ptr<GuiButton> b = loadedButton();
    ASSERT_NE(b->getStatesGroup(), nullptr);
    // Only state 2 gets a function. The move to state 1 further down therefore has to leave the
    // count at 1.
    b->setStateFunction(2, "Btn::pressed");
    EXPECT_TRUE(shown(*b, 0));
    EXPECT_FALSE(shown(*b, 1));
    EXPECT_FALSE(shown(*b, 2));
    EXPECT_EQ(drawnPixel(*b), kRed & 0xFFFFFF);

    b->changeState(2);
    EXPECT_EQ(b->getState(), 2);
    EXPECT_FALSE(shown(*b, 0));
    EXPECT_TRUE(shown(*b, 2));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(manager.oCallScriptV("Btn::kept"), b.get()) << "given the button";
    EXPECT_EQ(drawnPixel(*b), kBlue & 0xFFFFFF);

    b->changeState(2);
    EXPECT_EQ(count(), 1) << "the same state: nothing";
    // The group has children 0 to 2. An index outside them is ignored: the state, the look and the
    // call count stay as they were.
    b->changeState(3);
    EXPECT_EQ(b->getState(), 2) << "no child 3";
    b->changeState(-1);
    EXPECT_EQ(b->getState(), 2);
    b->changeState(1);
    EXPECT_EQ(b->getState(), 1);
    EXPECT_EQ(count(), 1) << "an empty name calls nothing";
    EXPECT_EQ(drawnPixel(*b), kGreen & 0xFFFFFF);

    Bounds3 box;
    ASSERT_TRUE(b->getBounds(box, true));
    // (20, 15) is the middle of the 40 x 30 quad; x = 60 lies 20 to the right of its edge.
    EXPECT_EQ(b->hitTest(Point3(20, 15, 0)), 1);
    EXPECT_EQ(b->hitTest(Point3(60, 15, 0)), 0);
    Ray ray;
    // Starts 5 in front of the quad's plane at z = 0 and points straight at it with a direction of
    // length 1, so the hit is at distance 5.
    ray.origin.set(20, 15, 5);
    ray.direction.set(0, 0, -1);
    float distance = -1;
    EXPECT_EQ(b->pick(ray, distance), 1);
    EXPECT_FLOAT_EQ(distance, 5.0f);
    // The script is a local of this test, while the manager lives until TearDown, so the pointer
    // must not stay behind.
    manager.setCurrentScript(nullptr);
}

TEST_F(GuiXrefTest, CaptionsTakeTheTextButIconsAndUnnamedTextsDoNot)
{
    gResourceTypeRegistry.provideType(gRTLocalizerTable);
    textures().addType("LocalizerTable", uint16_t(LocalizerTable::kVersion));
    LocalizerTableWriter table;
    // The first three texts are alike and the fourth differs, so the expected "Play" also shows
    // that the last column was not used.
    table.add("menu_a", {"Play", "Play", "Play", "Jouer"});
    textures().addResource(namedEntry(0x7B10, "LocalizerTable", "Gui\\Menu.loc", table.build()));
    addButtonFile();
    mountTextures();
    gLocalizationManager.pushTable(0x7B10);

    std::unique_ptr<GuiButton> b = loadedButton();
    // Looks at all three states, the two hidden ones as well: a new caption must be in place
    // before a state is first shown.
    const auto texts = [&](const char* expectCaption) {
        for (int i = 0; i < 3; ++i) {
            GuiObject& s = state(*b, i);
            EXPECT_STREQ(static_cast<GuiText*>(s.getChild(0))->getText(), expectCaption) << i;
            EXPECT_STREQ(static_cast<GuiText*>(s.getChild(1))->getText(), "old") << ":icon " << i;
            EXPECT_STREQ(static_cast<GuiText*>(s.getChild(2))->getText(), "old") << "unnamed " << i;
        }
    };
    b->setText("Go");
    texts("Go");
    b->setLocalizedText("menu_a");
    texts("Play");
}

TEST_F(GuiXrefTest, ADeletedStatesGroupReadsAsNone)
{
    addButtonFile();
    mountTextures();
    std::unique_ptr<GuiButton> b = loadedButton();
    GuiObject* const group = b->getStatesGroup();
    ASSERT_NE(group, nullptr);
    // The pointer is not used again after this. The button has to notice the loss itself and
    // report no group.
    group->deleteObject();
    EXPECT_EQ(b->getStatesGroup(), nullptr);
    // Without a group there is no child for state 1, so the state stays 0.
    b->changeState(1);
    EXPECT_EQ(b->getState(), 0);
    b->setText("Go");
    Bounds3 box;
    EXPECT_FALSE(b->getBounds(box, true));
    // The frame was cleared to opaque black, which is 0 without its alpha.
    EXPECT_EQ(drawnPixel(*b), 0u) << "nothing drawn";
}

TEST_F(GuiXrefTest, ACopyLoadsItsOwnInterfaceWithTheSourcesLooks)
{
    addButtonFile();
    mountTextures();
    std::unique_ptr<GuiButton> b = loadedButton();
    b->setStateFunction(1, "Btn::pressed");
    auto& quad1 = static_cast<GuiQuad&>(state(*b, 1));
    // Red and 20 x 10 both differ from the file's green 40 x 30, so the copy can show them only by
    // taking them from the source and not from its freshly loaded file.
    quad1.setColor(kRed, 0);
    quad1.setDimensions(20, 10);
    b->setText("Go");
    // The source is left in state 1, but the copy is expected to start in state 0 with that
    // state's quad showing.
    b->changeState(1);

    // Under an active screen the copy's interface is listed by it.
    GuiScreen* const screen = manager.createScreen(true);
    std::unique_ptr<GuiButton> copy(static_cast<GuiButton*>(b->clone(nullptr)));
    ASSERT_NE(copy->getReference(), nullptr);
    EXPECT_NE(copy->getReference(), b->getReference());
    EXPECT_EQ(copy->getReference()->getHost(), copy.get());
    EXPECT_EQ(copy->getState(), 0);
    EXPECT_TRUE(shown(*copy, 0));
    EXPECT_FALSE(shown(*copy, 1));
    EXPECT_STREQ(copy->getStateFunction(1), "Btn::pressed");
    auto& copied = static_cast<GuiQuad&>(state(*copy, 1));
    EXPECT_EQ(copied.getColor(), kRed);
    EXPECT_FLOAT_EQ(copied.width(), 20.0f);
    EXPECT_FLOAT_EQ(copied.height(), 10.0f);
    EXPECT_STREQ(static_cast<GuiText*>(copied.getChild(0))->getText(), "Go");
    // The source's icon text was never changed by setText, so the copy has the file's string too.
    EXPECT_STREQ(static_cast<GuiText*>(copied.getChild(1))->getText(), "old");
    EXPECT_NE(screen->isLoaded(copy->getReference()), nullptr) << "the copy's interface is listed";
    EXPECT_EQ(screen->isLoaded(b->getReference()), nullptr);
}

TEST_F(GuiXrefTest, ACopysInterfaceIsInitialisedAsItLoads)
{
    const PVMAssembler::Module module = guitest::digitHandlers("Init", {1});
    // Written before the interface is loaded, because the interface's script row names this file.
    tree.write("Init.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    InterfaceFileWriter w = buttonFile();
    w.root.add("script", "Init.pvm");
    w.root.add("function", "Init::d1");
    // Entered under the name "Btn.ifc" in place of addButtonFile, so loadedButton and the clone
    // both load this version with its script.
    textures().addResource(InterfaceFileWriter::entry(0x7B03, "Btn.ifc", w.build()));
    mountTextures();
    std::unique_ptr<GuiButton> b = loadedButton();
    ASSERT_NE(b->getReference(), nullptr);

    manager.createScreen(true);
    manager.recordObjects = true;
    // The source is already loaded, and the screen exists. Clearing here means the list holds only
    // what the copy causes.
    manager.events.clear();
    std::unique_ptr<GuiButton> copy(static_cast<GuiButton*>(b->clone(nullptr)));
    ASSERT_NE(copy->getReference(), nullptr);
    std::vector<std::string> delivered;
    for (const guitest::Delivery& d : manager.events)
        delivered.push_back(d.who + " " + std::to_string(d.id));
    // The whole list is compared, so an event delivered twice, missing or in the wrong order
    // fails.
    EXPECT_EQ(delivered, (std::vector<std::string>{"Btn " + std::to_string(gevt_OnLoad),
                                                   "Btn " + std::to_string(gevt_Initialize)}))
        << "loaded under the screen, then set up once";
    GuiScript* const script = copy->getReference()->getScript();
    ASSERT_NE(script, nullptr);
    EXPECT_NE(script, b->getReference()->getScript()) << "its own script";
    // Both events reach d1, and each call adds its digit 1 to the trace.
    EXPECT_EQ(script->callFunctionInt(script->findFunction("Init::trace"), 0), 11) << "its own function, both times";
}

// A menu through real files: "Menu.ifc", "Btn.ifc" and the spinner's arrow in a bundle
// file, mounted; the module under a search root. Menu.ifc's "DD" layer holds a button
// on "Btn.ifc", a wrapping spinner of "A", "B", "C" with indicators, bound to
// "Btn::spun", and a captioned rectangle.
class GuiMenuFileTest : public GuiXrefTest {
protected:
    // In the layer's coordinates. The file's position row and the points probed after drawing both
    // use these, so they move together.
    static constexpr float kSpinX = 40, kSpinY = 150;
    void writeMenu()
    {
        const PVMAssembler::Module module = buttonModule();
        tree.write("Btn.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        // A writer apart from textures(): its bytes go to a file on disk and are mounted through
        // the bundle manager by path, not from memory.
        BundleWriter files;
        files.addType("Ifc", kIfcKindVersion);
        files.addType("Texture", 13);
        // Yellow in both halves, so any point of the arrow stands out from the black clear colour.
        files.addResource(textureResource(0x7B06, "arrow", 8, 12, {255, 255, 0, 255}, {255, 255, 0, 255}));
        files.addResource(InterfaceFileWriter::entry(0x7B04, "Menus\\Btn.ifc", buttonFile().build()));
        InterfaceFileWriter menu;
        menu.compress = true;
        menu.root.attr("name", "Menu");
        menu.root.add("script", "Btn.pvm");
        IfcElement& layer = menu.root.add("DD").attr("name", "Layer");
        IfcElement& button = layer.add("button").attr("name", "Play");
        button.add("xfile", "Btn.ifc");
        button.add("position", "100 80 0");
        // The attribute s chooses the state, so this is the function called on entering state 1.
        button.add("statefunction", "Btn::pressed").attr("s", "1");
        IfcElement& spin = layer.add("spin").attr("name", "Choice");
        spin.add("font", guitest::kFont);
        // A text keeps one value, but on a spinner each value row adds an item: three rows make
        // three items, with "A" selected at first.
        for (const char* item : {"A", "B", "C"})
            spin.add("value", item);
        // On a spinner the bitmap gives the indicators. The test below finds no indicator corners
        // without it.
        spin.add("bitmap", "Gui\\arrow.tif");
        spin.add("color", "0xFFFFFFFF").attr("normal", "true");   // the indicators'
        spin.add("attr", "4");
        spin.add("function", "Btn::spun");
        // Converted through int so that the row reads "40 150 0"; std::to_string on the floats
        // would write "40.000000".
        spin.add("position", std::to_string(int(kSpinX)) + " " + std::to_string(int(kSpinY)) + " 0");
        IfcElement& rect = layer.add("rect").attr("name", "Panel");
        rect.add("font", guitest::kFont);
        rect.add("value", "Title");
        rect.add("dimension", "100 40 0");
        rect.add("position", "180 150 0");
        files.addResource(InterfaceFileWriter::entry(0x7B05, "Menus\\Menu.ifc", menu.build()));
        const Bytes bytes = files.build();
        tree.write("bundles/menu.bd9", std::string(bytes.begin(), bytes.end()));
        // The same file as written above. The engine's path uses backslashes and the tree's a
        // forward slash.
        ASSERT_NE(gBundleManager.mountBundle("bundles\\menu.bd9"), nullptr);
        mountTextures();
    }
};

// A pad's select press reaches the focused button, whose test binding moves it to
// state 1, and the state's function runs with the button.
TEST_F(GuiMenuFileTest, AMenuButtonThroughRealFilesAnswersAPadPress)
{
    writeMenu();
    GuiScreen* const screen = manager.createScreen(true);
    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Menu.ifc", gevt_OnLoad));
    ASSERT_NE(ui, nullptr);
    // The screen only lists the interface. The unique_ptr still owns it, and resetting it at the
    // end has to empty that list.
    screen->addInterface(ui.get(), true);
    auto* const b = dynamic_cast<GuiButton*>(ui->findObject("Play"));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->getStatesGroup(), nullptr);
    EXPECT_STREQ(b->getStateFunction(1), "Btn::pressed");
    auto* const dd = dynamic_cast<Gui2D*>(ui->findObject("Layer"));
    ASSERT_NE(dd, nullptr);

    // Inside the quads, beside the texts: where the layer puts it on the back buffer.
    const Point3 at = dd->toDevice(Point3(100 + 32, 80 + 24, 0));
    const auto drawn = [&] {
        beginCleared();
        manager.draw();
        const uint32_t p = pixel(int(at.x), int(at.y)) & 0xFFFFFF;
        gDX9Device.endFrame();
        return p;
    };
    EXPECT_EQ(drawn(), kRed & 0xFFFFFF) << "state 0 at " << at.x << ", " << at.y;

    // The press goes to the focused object, so the focus must be set before the pad events are
    // sent.
    ui->setFocus(0, b, false);
    // Stands in for a binding. It tests the node because events for other objects come through the
    // same hook, and it captures b by reference, so it is cleared before the locals go.
    manager.onObjectEvent = [&](GuiObject* node, int eventId) {
        if (node == b && eventId == gevt_Select)
            b->changeState(1);
    };
    manager.handleEvent(PEvent::padButton(0, 19, true));   // select
    manager.handleEvent(PEvent::padButton(0, 19, false));
    manager.onObjectEvent = nullptr;
    // The whole chain has to work for this: pad event, focus, gevt_Select on the button, then
    // changeState.
    EXPECT_EQ(b->getState(), 1);
    GuiScript& script = *ui->getScript();
    EXPECT_EQ(script.callFunctionInt(script.findFunction("Btn::count"), 0), 1) << "state 1's function, once";
    // The call by name below goes to the current script, so the interface's own script is set
    // first; that is the one whose gKept was written.
    manager.setCurrentScript(&script);
    EXPECT_EQ(manager.oCallScriptV("Btn::kept"), b) << "given the button";
    // Cleared before ui is reset, since the script belongs to the interface and goes with it.
    manager.setCurrentScript(nullptr);
    EXPECT_EQ(drawn(), kGreen & 0xFFFFFF) << "state 1";
    // Deletes the menu, and with it the interface shown by the button. Both have to leave the
    // screen's list.
    ui.reset();
    EXPECT_TRUE(screen->loadedInterfaces().empty());
}

// Beside the button, the spinner and the captioned rectangle load from the file; a pad's
// right press reaches the focused spinner's function, given the spinner, and its test
// binding's increment shows "B".
TEST_F(GuiMenuFileTest, AMenuSpinnerThroughRealFilesAnswersAPadRightPress)
{
    writeMenu();
    GuiScreen* const screen = manager.createScreen(true);
    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Menu.ifc", gevt_OnLoad));
    ASSERT_NE(ui, nullptr);
    screen->addInterface(ui.get(), true);
    auto* const spin = dynamic_cast<GuiSpinner*>(ui->findObject("Choice"));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->getItemCount(), 3);
    EXPECT_STREQ(spin->getText(), "A");
    EXPECT_STREQ(spin->getFunctionName(), "Btn::spun");
    Point3 corners[4];
    EXPECT_TRUE(spin->getIndicatorCorners(0, corners)) << "the arrow gives the indicators";
    auto* const rect = dynamic_cast<GuiRect*>(ui->findObject("Panel"));
    ASSERT_NE(rect, nullptr);
    EXPECT_STREQ(rect->getText(), "Title");
    ASSERT_NE(dynamic_cast<GuiButton*>(ui->findObject("Play")), nullptr);
    auto* const dd = dynamic_cast<Gui2D*>(ui->findObject("Layer"));
    ASSERT_NE(dd, nullptr);

    // The text's glyph cell and the left indicator's middle, where the layer puts them.
    const Point3 glyph = dd->toDevice(Point3(kSpinX + 4, kSpinY + 8, 0));
    // Corners 0 and 2 lie opposite each other, so their average is the arrow's middle. They are
    // relative to the spinner, hence the added position.
    const Point3 arrow = dd->toDevice(Point3(kSpinX + (corners[0].x + corners[2].x) / 2,
                                             kSpinY + (corners[0].y + corners[2].y) / 2, 0));
    beginCleared();
    manager.draw();
    // Compared with the black clear colour only: anything drawn there passes, whatever its colour.
    EXPECT_NE(pixel(int(glyph.x), int(glyph.y)) & 0xFFFFFF, 0u) << "the item drawn";
    EXPECT_NE(pixel(int(arrow.x), int(arrow.y)) & 0xFFFFFF, 0u) << "the indicator drawn";
    gDX9Device.endFrame();

    ui->setFocus(0, spin, false);
    int rights = 0;
    GuiScript& script = *ui->getScript();
    // Loading the menu may already have run the spinner's function, so the later check counts from
    // here and not from zero.
    const int loadCalls = script.callFunctionInt(script.findFunction("Btn::spunCount"), 0);
    manager.onObjectEvent = [&](GuiObject* node, int eventId) {
        if (node == spin && eventId == gevt_Right) {
            ++rights;
            // The hook moves the selection itself, from 0 to 1, so "A" becomes "B". The script
            // function is counted separately and may run only once for the press.
            spin->increment();
        }
    };
    manager.handleEvent(PEvent::padButton(0, 12, true));   // right
    manager.handleEvent(PEvent::padButton(0, 12, false));
    // The lambda refers to rights and spin, which are locals of this test.
    manager.onObjectEvent = nullptr;
    EXPECT_EQ(rights, 1);
    EXPECT_EQ(spin->getSelection(), 1);
    EXPECT_STREQ(spin->getText(), "B");
    EXPECT_EQ(script.callFunctionInt(script.findFunction("Btn::spunCount"), 0), loadCalls + 1)
        << "the spinner's function, once more";
    // Set only for the call by name, and cleared again before ui and its script are destroyed.
    manager.setCurrentScript(&script);
    EXPECT_EQ(manager.oCallScriptV("Btn::spunBy"), spin) << "given the spinner";
    manager.setCurrentScript(nullptr);
    ui.reset();
    EXPECT_TRUE(screen->loadedInterfaces().empty());
}

TEST_F(GuiXrefTest, CopyingLooksStopsWhereATreeLacksAChild)
{
    GuiObject source, target;
    for (int i = 0; i < 3; ++i) {
        // Three children in the source against one in the target: the first pair is copied, and
        // the walk has to stop at the missing second child.
        auto* q = new GuiQuad();
        q->setColor(kGreen, 0);
        source.addChild(q, nullptr, false);
    }
    target.addChild(new GuiQuad(), nullptr, false);
    GuiButton::copyStateVisuals(&source, &target);
    EXPECT_EQ(static_cast<GuiQuad*>(target.getChild(0))->getColor(), kGreen);
    // Copying looks changes existing children only. It adds none to make the trees match.
    EXPECT_EQ(target.getChildCount(), 1);
}

} // namespace

namespace {

// The fuzz seed of malformed widget rows: each row is skipped or kept in range.
TEST_F(GuiXrefTest, MalformedWidgetRowsChangeNothingOrStayInRange)
{
    addButtonFile();
    // The seeds are searched by file name. If none matched, nothing would be added and the load
    // below would return null, failing the first assertion.
    for (const InterfaceSeed& seed : interfaceFileFuzzSeeds()) {
        if (seed.fileName == "malformed_widget_rows.ifc")
            textures().addResource(namedEntry(0x7B20, "Ifc", "Rows.ifc", seed.bytes));
    }
    mountTextures();
    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Rows.ifc", -1));
    ASSERT_NE(ui, nullptr);
    auto* const b = static_cast<GuiButton*>(ui->findObject("B"));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->getStatesGroup(), nullptr);
    // Goes over all the states, so a row with a state number out of range is caught even if its
    // function landed in another state's slot.
    for (int s = 0; s < GuiButton::kStateCount; ++s)
        EXPECT_STREQ(b->getStateFunction(s), "") << "statefunction 9 is no state";
    EXPECT_EQ(static_cast<GuiQuad&>(state(*b, 0)).getColor(), kRed) << "no state 7, no prop, no digit";
    auto* const spin = static_cast<GuiSpinner*>(ui->findObject("S"));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->getMinimumWidth(), 0.0f) << "seperate needs two numbers";
    auto* const rect = static_cast<GuiScrolledRect*>(ui->findObject("R"));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->getBorderWidth(), 0.0f) << "border -5";
    float settings[GuiScrolledRect::kScrollSettings];
    rect->getScrollSettings(settings);
    EXPECT_EQ(settings[1], 40.0f) << "boxfade needs eight numbers";
    // The results of these last calls are not compared. They run the update and bounds code over
    // whatever the malformed rows left behind, and pass by returning.
    ui->updateTree(0.1f, true);
    Bounds3 box;
    rect->getBounds(box, true);
    spin->getBounds(box, true);
}

} // namespace
