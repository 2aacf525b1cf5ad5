// GUI scripts and delivery to script functions: modules written by the assembler,
// loaded by name, their handlers bound to nodes and called through the current script.
#include "gui/GuiScript.h"

#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiObject.h"
#include "gui/GuiObjectJunction.h"
#include "Framework/BundleManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceType.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

using guitest::PVMAssembler;

namespace {

// float Fn::half() { return 0.5; } and GuiObject Fn::echo(GuiObject o) { return o; }.
PVMAssembler::Module resultForms()
{
    // Assembles the two functions by forward labels: each is registered with its entry label and
    // signature first, and place() fixes the label when the body is written further down.
    PVMAssembler a;
    const auto floatType = a.nativeType("float");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto half = a.floatConstant(0.5f);
    const auto halfEntry = a.label();
    const auto echoEntry = a.label();
    a.function("Fn::half", halfEntry, PVMAssembler::signature(floatType));
    a.function("Fn::echo", echoEntry, PVMAssembler::signature(objectType, {objectType}));
    // This code stands before the first placed label, so it belongs to neither function. It enters
    // an empty frame and returns at once.
    a.enter(a.frame({})).ret();
    a.place(halfEntry).enter(a.frame({})).constant(half).returnValue();
    // Hands argument 0 straight back, so the object the caller gets must be the one it passed in.
    a.place(echoEntry).enter(a.frame({})).argument(0).returnValue();
    return a.finish();
}

// int Obj::same(GuiObject a, GuiObject b) { return a.isEqual(b); }
// int Obj::valid(GuiObject a) { return a.isValid(); }
// int Obj::cleared(GuiObject a) { a.nullify(); return a.isValid(); }
PVMAssembler::Module junctionMethods()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto isEqual = a.memberRef(objectType, "isEqual");
    const auto isValid = a.memberRef(objectType, "isValid");
    const auto nullify = a.memberRef(objectType, "nullify");
    const auto same = a.label(), valid = a.label(), cleared = a.label();
    a.function("Obj::same", same, PVMAssembler::signature(intType, {objectType, objectType}));
    a.function("Obj::valid", valid, PVMAssembler::signature(intType, {objectType}));
    a.function("Obj::cleared", cleared, PVMAssembler::signature(intType, {objectType}));
    a.enter(a.frame({})).ret();
    // One frame layout serves all three bodies: a single int local that receives the result of the
    // junction method being called.
    const auto f = a.frame({intType});
    auto back = a.label();
    // A method call is laid out in a fixed order: the place for the result, the return label, the
    // arguments, their count, the object, then the call. isEqual takes b as its one argument,
    // hence word(1), with a as the object; isValid and nullify take none and get word(0).
    a.place(same).enter(f).local(f, 0).code(back).argument(1).word(1).argument(0).call(isEqual).place(back);
    a.returnValue();
    back = a.label();
    a.place(valid).enter(f).local(f, 0).code(back).word(0).argument(0).call(isValid).place(back).returnValue();
    back = a.label();
    auto again = a.label();
    // nullify gives no result, so null() stands where the other calls name the local, and drop(1)
    // discards what is left after the return. A second label is needed because the body makes two
    // calls, each with its own return point.
    a.place(cleared).enter(f).null().code(back).word(0).argument(0).call(nullify).place(back).drop(1);
    a.local(f, 0).code(again).word(0).argument(0).call(isValid).place(again).returnValue();
    return a.finish();
}

// Adds nothing to the shared fixture; the separate class name gives these tests a suite of their
// own.
class GuiScriptTest : public guitest::GuiScriptFixture {};

// Makes a heap node and binds it by function name. The callers pass it straight to addChild and
// never delete it. An empty function name serves for a node without a handler.
GuiObject* bound(const char* name, const char* function, GuiScript* script)
{
    GuiObject* node = new GuiObject();
    node->setName(name);
    node->setFunctionFromScript(function, script);
    return node;
}

} // namespace

TEST_F(GuiScriptTest, LoadsOnceWithTheGuiTypesAndFallsBackToTheBareNameOnlyWithACurrentScript)
{
    write("Gui.pvm", guitest::digitHandlers("Gui", {1}));
    auto script = std::make_unique<GuiScript>();
    // Both refused names leave the script unloaded but still usable, since the same object loads
    // "Gui" just below.
    EXPECT_FALSE(script->load(""));
    EXPECT_FALSE(script->load(nullptr)) << "no name yet";
    ASSERT_TRUE(script->load("Gui"));
    EXPECT_TRUE(script->isLoaded());
    EXPECT_STREQ(script->getModuleName(), "Gui");
    EXPECT_FALSE(script->load("Gui")) << "a script loads once";
    // The cast checks two things at once: it gives null when the name is missing from the table
    // and also when the symbol found is not a type.
    for (const char* type : {"GuiEvent", "GuiObject", "PropertyBook", "PropertySet"})
        EXPECT_NE(dynamic_cast<PTypeSymbol*>(script->table().find(type)), nullptr) << type;
    EXPECT_EQ(manager.getCurrentScript(), nullptr) << "the load's current script is restored";

    // "menus\Gui" is no file: its bare name is tried only while a script is current.
    EXPECT_EQ(loaded("menus\\Gui"), nullptr);
    // With a script current, "menus\Gui" is cut to "Gui", which was written above, and the new
    // script takes that bare name as its module name. "menus\Missing" still fails because
    // "Missing" is no file either.
    manager.setCurrentScript(script.get());
    auto fallback = loaded("menus\\Gui");
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->getModuleName(), "Gui");
    EXPECT_EQ(manager.getCurrentScript(), script.get());
    EXPECT_EQ(loaded("menus\\Missing"), nullptr);

    // The manager forgets a current script that goes.
    script.reset();
    EXPECT_EQ(manager.getCurrentScript(), nullptr);
}

TEST_F(GuiScriptTest, CallFormsGiveTheirResultsOnlyOnceLoaded)
{
    write("Fn.pvm", resultForms());
    // Stays unloaded throughout. It is later given functions that belong to the loaded script, so
    // its zero results come from its own state and not from a failed lookup.
    GuiScript idle;
    auto script = loaded("Fn");
    ASSERT_NE(script, nullptr);
    const PFuncSymbol* half = script->findFunction("Fn::half");
    const PFuncSymbol* echo = script->findFunction("Fn::echo");
    ASSERT_NE(half, nullptr);
    ASSERT_NE(echo, nullptr);
    GuiObject node;
    // Wraps the raw node as a script value; it is a PVariable, so its address can go into the
    // argument array. oCallFunction unwraps the result again and gives back the plain node
    // pointer.
    GuiObjectJunction junction(&node);
    PVariable* arguments[] = {&junction};
    // 0.5 has an exact binary form, so comparing with plain equality is sound here.
    EXPECT_EQ(script->fCallFunction(half, 0, nullptr), 0.5f);
    EXPECT_EQ(script->oCallFunction(echo, 1, arguments), &node);
    EXPECT_EQ(idle.fCallFunction(half, 0, nullptr), 0.0f);
    EXPECT_EQ(idle.oCallFunction(echo, 1, arguments), nullptr);
}

TEST_F(GuiScriptTest, JunctionMethodsActOnTheJunction)
{
    write("Obj.pvm", junctionMethods());
    auto script = loaded("Obj");
    ASSERT_NE(script, nullptr);
    GuiObject nodes[2];
    // first and alsoFirst are separate junctions on one node, so equality has to come from the
    // node held and not from the junction. The last two hold no node and must compare equal to
    // each other.
    GuiObjectJunction first(&nodes[0]), alsoFirst(&nodes[0]), second(&nodes[1]), empty, alsoEmpty;
    // Counts the arguments from the pack, so the number passed cannot drift from the list: two
    // junction pointers give 2. The cast makes the count an int instead of a size_t.
    auto call = [&](const char* name, auto*... arguments) {
        return script->callFunctionInt(script->findFunction(name), int(sizeof...(arguments)), arguments...);
    };
    EXPECT_EQ(call("Obj::same", &first, &alsoFirst), 1);
    EXPECT_EQ(call("Obj::same", &first, &second), 0);
    EXPECT_EQ(call("Obj::same", &empty, &alsoEmpty), 1);
    EXPECT_EQ(call("Obj::same", &empty, &first), 0);
    EXPECT_EQ(call("Obj::valid", &first), 1);
    EXPECT_EQ(call("Obj::valid", &empty), 0);
    // Comes after the comparison that uses second, because the script empties the caller's own
    // junction and second holds no node afterwards.
    EXPECT_EQ(call("Obj::cleared", &second), 0);
    EXPECT_EQ(second.getObject(), nullptr) << "arguments are the caller's own values";
}

TEST_F(GuiScriptTest, SendEventToObjectCallsTheFunctionThroughTheCurrentScript)
{
    write("Gui.pvm", guitest::digitHandlers("Gui", {1, 2}));
    auto script = loaded("Gui");
    ASSERT_NE(script, nullptr);
    GuiObject node;
    node.setFunctionFromScript("Gui::d1", script.get());
    ASSERT_NE(node.getFunction(), nullptr);
    EXPECT_EQ(node.getFunctionScript(), script.get());

    // The handler is bound, yet without a current script the send gives 0 and the trace stays 0,
    // so nothing ran.
    EXPECT_EQ(manager.sendEventToObject(&node, gevt_Initialize, -1, 0, 0.0f), 0) << "no current script";
    EXPECT_EQ(trace(*script, "Gui"), 0);
    manager.setCurrentScript(script.get());
    // 7 is what a digit handler returns, which tells a delivered event from the 0 of an
    // undelivered one.
    EXPECT_EQ(manager.sendEventToObject(&node, gevt_Initialize, -1, 0, 0.0f), 7);
    EXPECT_EQ(manager.sendEventToObject(nullptr, gevt_Initialize, -1, 0, 0.0f), 0);
    GuiObject unbound;
    EXPECT_EQ(manager.sendEventToObject(&unbound, gevt_Initialize, -1, 0, 0.0f), 0);
    // Each handler appends its digit to the trace. Of the four sends only one ran d1, giving 0 *
    // 10 + 1 = 1; a second run would have left 11.
    EXPECT_EQ(trace(*script, "Gui"), 1);
}

TEST_F(GuiScriptTest, EventsReachTheTreeInPreOrderWithTheInterfaceScriptCurrent)
{
    write("Gui.pvm", guitest::digitHandlers("Gui", {1, 2, 3, 4}));
    GuiInterface interface;
    // The interface takes over the script, so the raw pointer fetched next is good only while the
    // interface lives.
    interface.setScript(loaded("Gui"));
    GuiScript* const script = interface.getScript();
    ASSERT_NE(script, nullptr);
    interface.setFunctionFromScript("Gui::d1", script);
    GuiObject* two = bound("two", "Gui::d2", script);
    // Children are added so that walk orders can be told apart: "three" lies under "two", and
    // "four" is added beside "two" afterwards. Pre-order gives 1234, while going level by level
    // would give 1243.
    interface.addChild(two, nullptr, false);
    two->addChild(bound("three", "Gui::d3", script), nullptr, false);
    interface.addChild(bound("four", "Gui::d4", script), nullptr, false);
    interface.addChild(bound("unbound", "", script), nullptr, false);

    interface.sendEventToTree(false, gevt_Initialize);
    EXPECT_EQ(trace(*script, "Gui"), 1234);
    EXPECT_EQ(manager.getCurrentScript(), nullptr) << "restored after the walk";
    interface.sendEventToTree(false, gevt_None);
    EXPECT_EQ(trace(*script, "Gui"), 1234) << "gevt_None reaches nobody";

    // Updates deliver only in the focused interface.
    script->callFunction(script->findFunction("Gui::reset"), 0);
    // No interface has been given the focus yet, so the update leaves the freshly reset trace at
    // 0. The same call delivers to all four handlers once focused is set.
    interface.updateTree(0.1f);
    EXPECT_EQ(trace(*script, "Gui"), 0);
    manager.focused = &interface;
    interface.updateTree(0.1f);
    EXPECT_EQ(trace(*script, "Gui"), 1234);
}

TEST_F(GuiScriptTest, PendingNamesBindLaterAndUnknownNamesLeaveNone)
{
    write("Gui.pvm", guitest::digitHandlers("Gui", {1}));
    write("Other.pvm", guitest::digitHandlers("Other", {5}));
    auto gui = loaded("Gui");
    auto other = loaded("Other");
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(other, nullptr);

    GuiObject node;
    // The other script has no "Gui::d1", so no function is bound, but the name is kept for a later
    // attempt with the right script.
    node.setFunctionFromScript("Gui::d1", other.get());
    EXPECT_EQ(node.getFunction(), nullptr);
    EXPECT_STREQ(node.getFunctionName(), "Gui::d1") << "the name stays pending";
    // The name passed in is read from the node being changed, so the setter must not lose the text
    // while it replaces the stored name.
    node.setFunctionFromScript(node.getFunctionName(), gui.get());
    ASSERT_NE(node.getFunction(), nullptr);
    EXPECT_STREQ(node.getFunctionName(), "Gui::d1");

    // setFunction looks through the manager: the current script.
    manager.setCurrentScript(other.get());
    // Unlike setFunctionFromScript, a failed setFunction keeps no pending name. It also drops the
    // binding to "Gui::d1" that the node had until now.
    node.setFunction("Nobody::knows");
    EXPECT_EQ(node.getFunction(), nullptr);
    EXPECT_EQ(node.getFunctionName(), nullptr) << "no name left behind";
    node.setFunction("Other::d5");
    EXPECT_EQ(node.getFunctionScript(), other.get());
    EXPECT_EQ(manager.sendEventToObject(&node, gevt_Initialize, -1, 0, 0.0f), 7);
    EXPECT_EQ(trace(*other, "Other"), 5);

    // clearFunction keeps the name for a later rebinding.
    node.clearFunction();
    EXPECT_EQ(node.getFunction(), nullptr);
    EXPECT_STREQ(node.getFunctionName(), "Other::d5");
}

TEST_F(GuiScriptTest, ABindingWhoseScriptIsGoneCallsNothing)
{
    write("Gui.pvm", guitest::digitHandlers("Gui", {1}));
    write("Other.pvm", guitest::digitHandlers("Other", {5}));
    auto gui = loaded("Gui");
    auto current = loaded("Other");
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(current, nullptr);
    GuiObject node;
    node.setName("node");
    node.setFunctionFromScript("Gui::d1", gui.get());
    node.setFlags(GuiObject::kAlwaysUpdate);
    // Copied while the binding is live, so both nodes refer to the script when it goes. The copy
    // has no parent and is deleted by hand below.
    GuiObject* copy = node.copyObject();
    manager.setCurrentScript(current.get());
    // While its script lives, the function runs through the current script's context.
    EXPECT_EQ(manager.sendEventToObject(&node, gevt_Initialize, -1, 0, 0.0f), 7);
    EXPECT_EQ(trace(*gui, "Gui"), 1);

    // Destroys the script while two nodes are still bound to it. From here on the nodes must
    // notice the loss themselves, since nobody calls clearFunction on them.
    gui.reset();
    EXPECT_EQ(node.getFunction(), nullptr);
    EXPECT_EQ(node.getFunctionScript(), nullptr);
    EXPECT_STREQ(node.getFunctionName(), "Gui::d1") << "unbound, the name pending";
    // Another script is still current, so the 0 is due to the lost binding and not to the lack of
    // a current script.
    EXPECT_EQ(manager.sendEventToObject(&node, gevt_Initialize, -1, 0, 0.0f), 0);
    EXPECT_EQ(manager.sendEventToObject(copy, gevt_Initialize, -1, 0, 0.0f), 0) << "a copy shares the binding";
    node.updateTree(0.1f);
    node.sendEventToTree(false, gevt_Initialize);
    EXPECT_EQ(trace(*current, "Other"), 0);
    delete copy;

    // Loaded again, the pending name binds.
    auto again = loaded("Gui");
    ASSERT_NE(again, nullptr);
    // Binds against a fresh load of the module, whose trace starts from 0 again; the single call
    // therefore leaves 1 and not 11.
    node.setFunctionFromScript(node.getFunctionName(), again.get());
    manager.setCurrentScript(again.get());
    EXPECT_EQ(manager.sendEventToObject(&node, gevt_Initialize, -1, 0, 0.0f), 7);
    EXPECT_EQ(trace(*again, "Gui"), 1);
}

TEST_F(GuiScriptTest, AnInterfaceGoingTakesItsScriptOutOfTheManager)
{
    write("Gui.pvm", guitest::digitHandlers("Gui", {1}));
    auto interface = std::make_unique<GuiInterface>();
    interface->setScript(loaded("Gui"));
    ASSERT_NE(interface->getScript(), nullptr);
    // The interface owns this script, so destroying the interface below also destroys the one the
    // manager points at.
    manager.setCurrentScript(interface->getScript());
    interface.reset();
    EXPECT_EQ(manager.getCurrentScript(), nullptr);
}

TEST_F(GuiScriptTest, ATreeBoundByNameToAModuleAndABookFromRealFiles)
{
    write("menus/Hud.pvm", guitest::digitHandlers("Hud", {1, 2, 3}));
    testsupport::PropertyBookWriter book;
    // The sets nest: "Panel" is added to what addSet("Hud") returns, which is why the node later
    // reaches the values through the path "Hud.Panel".
    book.addSet("Hud").addSet("Panel").addInt("width", 320).addString("caption", "Score");
    testsupport::BundleWriter bundle;
    bundle.addType("PropertyBook", 260);
    // The entry is a reference into the writer, so its folder, name and extension must be filled
    // in before build() turns the writer into bytes.
    testsupport::BundleResource& entry = bundle.addResource(0x510, "PropertyBook", book.build());
    entry.folder = "gui";
    entry.name = "hud";
    entry.extension = "prx";
    const testsupport::Bytes bytes = bundle.build();
    // Built from an iterator pair so that the full length is kept; a C string would end at the
    // first zero byte.
    tree.write("bundles/gui.bd9", std::string(bytes.begin(), bytes.end()));
    // Declared before the interface and so destroyed after it: the nodes that use the property
    // book go while the resource scope still stands.
    const testsupport::ResourceTestScope resources;
    gResourceTypeRegistry.provideType(gRTPropertyBook);
    ASSERT_NE(gBundleManager.mountBundle("bundles\\gui.bd9"), nullptr);

    // As an interface file binds it: the script by module name, functions and the
    // property set by name.
    GuiInterface interface;
    interface.setScript(std::make_unique<GuiScript>());
    GuiScript* const script = interface.getScript();
    // No script is current here, so the bare-name fallback cannot help and the module must be
    // found in its folder.
    ASSERT_TRUE(script->load("menus\\Hud"));
    interface.setFunctionFromScript("Hud::d1", script);
    GuiObject* panel = new GuiObject();
    panel->setName("panel");
    panel->setFunctionFromScript("Hud::d2", script);
    panel->setPropertyBook("hud.prx");
    panel->setPropertyPath("Hud.Panel");
    interface.addChild(panel, nullptr, false);
    // Taken after the book and path are set on panel. label gets neither by a call of its own, so
    // the 320 read below depends on this order. Only its name and function are replaced.
    GuiObject* label = panel->copyObject();
    label->setName("label");
    label->setFunctionFromScript("Hud::d3", script);
    panel->addChild(label, nullptr, false);

    // The 0 is the default, so a book, path or property that was not found would show up as 0
    // instead of 320.
    EXPECT_EQ(label->getIntProp("width", 0), 320);
    EXPECT_STREQ(panel->getStringProp("caption"), "Score");
    // label is a grandchild of the interface, so the search has to go deeper than the direct
    // children.
    EXPECT_EQ(interface.findObject("label"), label);

    manager.focused = &interface;
    interface.updateTree(1.0f / 60.0f);
    EXPECT_EQ(trace(*script, "Hud"), 123);
    // Without the reset, the second walk would append to the first and the trace would read
    // 123123.
    script->callFunction(script->findFunction("Hud::reset"), 0);
    interface.sendEventToTree(false, gevt_Initialize);
    EXPECT_EQ(trace(*script, "Hud"), 123);
    EXPECT_EQ(manager.getCurrentScript(), nullptr);
}
