// The "GuiManager" script methods (the global "gGuiMgr"): their codes, screens,
// controllers, random numbers, object creation, and the callScript family run through
// assembled modules: results, defaults for names not found, the yield form inside a
// co-routine, recursion and a function destroying its own screen.
#include "Framework/ResourceType.h"
#include "Framework/String.h"
#include "graphics/GrResourceTypes.h"
#include "gui/GuiCamera.h"
#include "gui/GuiCoRoutine.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "gui/bindings/ControllerMapJunction.h"
#include "gui/bindings/GuiManagerJunction.h"
#include "gui/bindings/GuiObjectJunctions.h"
#include "gui/bindings/GuiScreenJunction.h"
#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/bindings/GuiMethodCalls.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using guitest::callNamed;
using testsupport::PVMAssembler;
using namespace testsupport;

namespace {

// A native global whose method idOf(GuiEvent) answers the event's id: GuiEvent has no
// script methods of its own here.
class Probe final : public PVariable {
public:
    // The first code a binding may use for itself; the codes below it belong to the methods shared
    // by every variable.
    enum Method : int32_t { kIdOf = PMethodIndex::kBindingBase, kMethodEnd };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        // Codes that are not the probe's own go on to PVariable, so the shared methods keep
        // working on it.
        if (index != kIdOf) {
            PVariable::callMethod(index, context);
            return;
        }
        const PVMCallBlock call(context);
        // An argument that is no GuiEvent gives null here, and the result is then left as it was.
        if (const auto* event = call.argAs<GuiEvent>(0))
            call.setResultInt(static_cast<int32_t>(event->id));
        // Runs on both paths, with or without a result, because the call block has to be closed
        // before control returns to the script.
        call.finish();
    }
};
// The argument types form a list that gTypeInvalid ends, so idOf takes exactly one GuiEvent.
ParserType* const kEventArgument[] = {&gTypeGuiEvent, &gTypeInvalid};
const PMethodEntry kProbeMethods[] = {{"idOf", {Probe::kIdOf, 0, &gTypePInt, kEventArgument, nullptr}}};
TypePBinding<Probe> gTypeProbe{"Probe", &gTypePVariable, kProbeMethods, 8};
// Defined out of the class because it needs gTypeProbe, which in turn needs the complete Probe and
// its method table.
ParserType* Probe::getScriptType() const { return &gTypeProbe; }

// Module "M": int gDepth; int gGot; string gA, gB, gC; GuiObject gKept;
//   float M::sum(float a, float b) { return a + b; }
//   int M::mul(int a, int b) { return a * b; }
//   string M::hello() { return "hello"; }
//   void M::take(GuiObject o) { gKept = o; }
//   GuiObject M::give() { return gKept; }
//   int M::eventId(GuiEvent e) { return gProbe.idOf(e); }
//   void M::three(string a, string b, string c) { gA = a; gB = b; gC = c; }
//   void M::recurse() { gDepth += 1; gGuiMgr.vCallScriptV("M::recurse"); }
//   void M::kill() { GuiScreen s = gGuiMgr.getActiveScreen(); gGuiMgr.destroyScreen(s); gDepth = 1; }
//   yield_result M::waiter() { yield_result y; y.waitTime = 0.5; yield y; y.waitTime = -1; y.returnCode = 9; return y; }
//   yield_result M::caller(GuiObject o) { yield_result r = gGuiMgr.yCallScriptV("M::waiter"); gGot = r.returnCode; return r; }
PVMAssembler::Module callModule()
{
    using P = PVMAssembler;
    // The module is put together in stages: types, member references, globals and constants first,
    // then a label for each function, and last the code placed at those labels. Labels come before
    // their code so that the function table can refer to entries not yet placed.
    P a;
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto stringType = a.nativeType("string");
    const auto yieldType = a.nativeType("yield_result");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto eventType = a.nativeType("GuiEvent", 20);
    const auto screenType = a.nativeType("GuiScreen", 8);
    const auto managerType = a.nativeType("GuiManager", 4);
    const auto probeType = a.nativeType("Probe", 8);
    const auto vCall = a.memberRef(managerType, "vCallScriptV");
    const auto yCall = a.memberRef(managerType, "yCallScriptV");
    const auto getActive = a.memberRef(managerType, "getActiveScreen");
    const auto destroy = a.memberRef(managerType, "destroyScreen");
    const auto idOf = a.memberRef(probeType, "idOf");
    const auto waitTime = a.memberRef(yieldType, "waitTime");
    const auto returnCode = a.memberRef(yieldType, "returnCode");
    // Extern globals are not created by the module. The loading script's table must already know
    // gGuiMgr and gProbe under these names; script() adds the probe before it loads.
    const auto manager = a.externGlobal("gGuiMgr", managerType);
    const auto probe = a.externGlobal("gProbe", probeType);
    const auto depth = a.global("gDepth", intType);
    const auto got = a.global("gGot", intType);
    const P::Global texts[] = {a.global("gA", stringType), a.global("gB", stringType), a.global("gC", stringType)};
    const auto kept = a.global("gKept", objectType);
    const auto hello = a.stringConstant("hello"), recurseName = a.stringConstant("M::recurse");
    const auto waiterName = a.stringConstant("M::waiter");
    const auto one = a.intConstant(1), nine = a.intConstant(9);
    const auto half = a.floatConstant(0.5f), never = a.floatConstant(-1.0f);
    const P::Label sum = a.label(), mul = a.label(), helloEntry = a.label(), take = a.label(), give = a.label();
    const P::Label eventId = a.label(), three = a.label(), recurse = a.label(), kill = a.label();
    const P::Label waiter = a.label(), caller = a.label();
    a.function("M::sum", sum, P::signature(floatType, {floatType, floatType}));
    a.function("M::mul", mul, P::signature(intType, {intType, intType}));
    a.function("M::hello", helloEntry, P::signature(stringType));
    a.function("M::take", take, P::signature(P::kNoType, {objectType}));
    a.function("M::give", give, P::signature(objectType));
    a.function("M::eventId", eventId, P::signature(intType, {eventType}));
    a.function("M::three", three, P::signature(P::kNoType, {stringType, stringType, stringType}));
    a.function("M::recurse", recurse);
    a.function("M::kill", kill);
    a.function("M::waiter", waiter, P::signature(yieldType));
    a.function("M::caller", caller, P::signature(yieldType, {objectType}));
    // Code in front of the first placed label, belonging to none of the named functions: it opens
    // an empty frame and returns at once.
    a.enter(a.frame({})).ret();

    // The frame's one slot receives the result of the operator: it is pushed first, then the two
    // operands, and the operator's outcome is what the function returns. mul uses its int slot in
    // the same way.
    const auto floats = a.frame({floatType});
    a.place(sum).enter(floats).local(floats, 0).argument(0).argument(1).op(POperator::kAdd, 6, floatType).returnValue();
    const auto ints = a.frame({intType});
    a.place(mul).enter(ints).local(ints, 0).argument(0).argument(1).op(POperator::kMultiply, 6, intType).returnValue();
    a.place(helloEntry).enter(a.frame({})).constant(hello).returnValue();
    // An assignment leaves a value on the stack, which drop(1) takes off before the function
    // returns. The same pair follows the other assignments in this module.
    a.place(take).enter(a.frame({})).global(kept).argument(0).op(POperator::kAssign, 3).drop(1).ret();
    a.place(give).enter(a.frame({})).global(kept).returnValue();

    a.place(eventId).enter(ints);
    const auto probed = a.label();
    // The pattern of a native method call: the place for the result, the label to return to, the
    // arguments, their count, the object, then the method. The label is placed right after the
    // call, where the result is on top of the stack and is returned here.
    a.local(ints, 0).code(probed).argument(0).word(1).global(probe).call(idOf).place(probed).returnValue();

    a.place(three).enter(a.frame({}));
    for (uint8_t i = 0; i < 3; ++i)
        a.global(texts[i]).argument(i).op(POperator::kAssign, 3).drop(1);
    a.ret();

    a.place(recurse).enter(a.frame({}));
    // Counted before the nested call, so the level whose call is refused for being too deep is
    // included in gDepth.
    a.global(depth).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    const auto called = a.label();
    // A call without a result pushes null in the result's place. That entry is still there on
    // return, so it needs the drop(1) as well.
    a.null().code(called).constant(recurseName).word(1).global(manager).call(vCall).place(called).drop(1).ret();

    const auto screens = a.frame({screenType});
    a.place(kill).enter(screens);
    const auto found = a.label(), destroyed = a.label();
    // The screen goes into the local slot, so the stack copy can be dropped and the slot pushed
    // again as the argument of destroyScreen.
    a.local(screens, 0).code(found).word(0).global(manager).call(getActive).place(found).drop(1);
    a.null().code(destroyed).local(screens, 0).word(1).global(manager).call(destroy).place(destroyed).drop(1);
    // Writes to a global of the module after the function's own screen has been destroyed. This
    // works only if the script outlives the call that is still running in it.
    a.global(depth).constant(one).op(POperator::kAssign, 3).drop(1).ret();

    const auto yields = a.frame({yieldType});
    a.place(waiter).enter(yields);
    // waitTime is reached like a method call on the local yield_result and gives something that
    // can be assigned to, so this sets the field in the slot itself.
    a.local(yields, 0).call(waitTime).constant(half).op(POperator::kAssign, 3).drop(1);
    // Hands over the slot with a wait of 0.5 and stops here. The code goes on at the drop once the
    // wait is over.
    a.local(yields, 0).yield().drop(1);
    // The same slot is used again for the final answer, so both fields are set anew before it is
    // returned: a wait of -1 and the return code 9.
    a.local(yields, 0).call(waitTime).constant(never).op(POperator::kAssign, 3).drop(1);
    a.local(yields, 0).call(returnCode).constant(nine).op(POperator::kAssign, 3).drop(1);
    a.local(yields, 0).returnValue();

    a.place(caller).enter(yields);
    const auto answered = a.label();
    // Execution goes past this call only when M::waiter has returned, not when it yields. The
    // result slot then holds the waiter's last yield_result.
    a.local(yields, 0).code(answered).constant(waiterName).word(1).global(manager).call(yCall).place(answered).drop(1);
    // Copying the code to gGot makes the moment visible from outside: it stays 0 while the callee
    // waits and becomes 9 when the caller goes on.
    a.global(got).local(yields, 0).call(returnCode).op(POperator::kAssign, 3).drop(1);
    a.local(yields, 0).returnValue();
    return a.finish();
}

// Writes module "M" for each test and calls the manager's script methods by name through one
// junction. Tests that run script functions load the module with script() or makeCurrent() first,
// since loading is not part of the setup.
class GuiManagerJunctionTest : public guitest::GuiScriptFixture {
protected:
    void SetUp() override
    {
        GuiScriptFixture::SetUp();
        write("M.pvm", callModule());
    }
    void TearDown() override
    {
        // Co-routines go first, as they may still stand inside a function of the current script.
        // The manager then lets go of the script before it is freed, and the base fixture is taken
        // down last.
        manager.destroyAllCoRoutines();
        manager.setCurrentScript(nullptr);
        current.reset();
        GuiScriptFixture::TearDown();
    }
    // A script of module "M" with the probe in its table.
    std::unique_ptr<GuiScript> script()
    {
        auto made = std::make_unique<GuiScript>();
        // Both the type and the global have to be in the table before load, which resolves the
        // module's extern gProbe against them.
        made->table().addType(&gTypeProbe);
        made->table().insert(new PGlobalVarSymbol(&probe), "gProbe");
        // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(made->load("M"));
        return made;
    }
    // The manager is given a plain pointer, so the fixture keeps the script alive in current until
    // TearDown has cleared that pointer.
    void makeCurrent()
    {
        current = script();
        manager.setCurrentScript(current.get());
    }
    // Null when the script has no symbol of that name. The callers dereference the answer without
    // a check, so they must name globals that the module declares.
    PVariable* global(GuiScript& in, const char* name) const
    {
        PSymbol* symbol = in.table().find(name);
        return symbol ? symbol->getValue() : nullptr;
    }
    // The result starts at 77, so a method that writes 0 can be told from one that writes nothing.
    // floatOf presets its result for the same reason.
    template <class... Arguments>
    int32_t intOf(const char* name, Arguments&&... arguments)
    {
        PInt result(77);
        callNamed(junction, name, &result, std::forward<Arguments>(arguments)...);
        return result.value;
    }
    template <class... Arguments>
    float floatOf(const char* name, Arguments&&... arguments)
    {
        PFloat result(77.0f);
        callNamed(junction, name, &result, std::forward<Arguments>(arguments)...);
        return result.value;
    }
    // For methods whose result is of no interest: they get an int to write to, and it is thrown
    // away.
    template <class... Arguments>
    void call(const char* name, Arguments&&... arguments)
    {
        PInt none(0);
        callNamed(junction, name, &none, std::forward<Arguments>(arguments)...);
    }

    // Declared before current, so it is destroyed after it: the script's table holds a symbol that
    // points at this probe.
    Probe probe;
    std::unique_ptr<GuiScript> current;
    GuiManagerJunction junction;
};

TEST_F(GuiManagerJunctionTest, TheMethodsAreFoundByNameAtTheirCodes)
{
    const struct {
        const char* name;
        int code;
    } rows[] = {{"createScreen", 0x100}, {"getActiveScreen", 0x104}, {"getControllerTable", 0x107},
                {"getController", 0x108}, {"getCamera", 0x112}, {"fCallScriptV", 0x11a}, {"yCallScriptV", 0x12c},
                {"createObject", 0x12d}, {"installCoRoutine", 0x130}, {"findCoRoutine", 0x131},
                {"addSearchPath", 0x132}};
    for (const auto& row : rows)
        EXPECT_EQ(guitest::methodCode(junction, row.name), row.code) << row.name;
    // The 51 codes from 0x100 to 0x132 must have no gap, and the next one must be free. A method
    // added at the end moves both bounds; one put in between shifts the codes that modules use.
    for (int code = 0x100; code <= 0x132; ++code) {
        const PMethodDescriptor* d = gTypeGuiManagerJunction.findMethodByIndex(code);
        ASSERT_NE(d, nullptr) << std::hex << code;
        EXPECT_EQ(d->flags, 0);
        EXPECT_EQ(d->argFlags, nullptr);
    }
    EXPECT_EQ(gTypeGuiManagerJunction.findMethodByIndex(0x133), nullptr);
}

TEST_F(GuiManagerJunctionTest, RandomNumbersRepeatFromASeed)
{
    PInt five(5);
    call("srand", five);
    EXPECT_EQ(intOf("rand"), 27949);
    EXPECT_EQ(intOf("rand"), 53925);
    EXPECT_EQ(intOf("rand"), 20338);
    call("srand", five);
    EXPECT_EQ(intOf("rand"), 27949) << "the same sequence again";
    call("srand", five);
    // frand has a value of its own for the seed and is not the first rand scaled down: 27949 /
    // 65535 would be about 0.43.
    EXPECT_FLOAT_EQ(floatOf("frand"), 0.29854092f);
    call("srand", PInt(0));
    for (int i = 0; i < 100; ++i) {
        const int32_t value = intOf("rand");
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 65535);
    }
}

TEST_F(GuiManagerJunctionTest, CreateObjectMakesTheCreatableCodesFlaggedAsRunTime)
{
    int made = 0;
    // Starts below the valid codes and ends above them. Of the 21 codes 0 to 20, the codes 1, 12
    // and 17 make nothing, which leaves the 18 objects counted at the end; -1, 21 and 22 are
    // outside.
    for (int code = -1; code <= 22; ++code) {
        SCOPED_TRACE(code);
        GuiObject marker;
        // Preset to the marker, so an empty result for a code that makes nothing has to be written
        // by the method.
        GuiObjectJunction result(&marker);
        callNamed(junction, "createObject", &result, PInt(code));
        GuiObject* object = result.getObject();
        const bool creatable = code >= 0 && code <= 20 && code != 1 && code != 12 && code != 17;
        if (!creatable) {
            EXPECT_EQ(object, nullptr) << "none for this code";
            continue;
        }
        ASSERT_NE(object, nullptr);
        ++made;
        EXPECT_EQ(object->getType(), code);
        EXPECT_EQ(object->getFlags() & GuiObject::kRunTime, GuiObject::kRunTime);
        EXPECT_EQ(object->getParent(), nullptr);
    }
    EXPECT_EQ(made, 18);
    // None of the objects is deleted or given a parent here, so all 18 must still be on the
    // manager's list.
    EXPECT_EQ(manager.keptRunTimeObjectCount(), made) << "kept until shutdown, when the parentless go";
}

TEST_F(GuiManagerJunctionTest, ScreensAreMadeFoundActivatedAndDestroyed)
{
    GuiScreenJunction first, second;
    callNamed(junction, "createScreen", &first, PInt(0));
    ASSERT_NE(first.getScreen(), nullptr);
    EXPECT_EQ(manager.getActiveScreen(), first.getScreen()) << "none was active";
    // A second screen does not take over: it stays in the background until it is activated further
    // down.
    callNamed(junction, "createScreen", &second, PInt(0));
    EXPECT_EQ(manager.getActiveScreen(), first.getScreen());

    auto* ui = new GuiInterface();
    // Found below as "main", so the search ignores the directory, the extension and the case of
    // the letters.
    ui->setFileName("Menus\\Main.ifc");
    second.getScreen()->addInterface(ui, true);
    // Starts with the wrong screen, so a hit has to replace it with the second one and a miss has
    // to empty it.
    GuiScreenJunction found(first.getScreen());
    callNamed(junction, "findScreenByName", &found, PString("main"));
    EXPECT_EQ(found.getScreen(), second.getScreen());
    callNamed(junction, "findScreenByName", &found, PString("other"));
    EXPECT_EQ(found.getScreen(), nullptr);
    GuiInterfaceJunction uiValue(ui);
    callNamed(junction, "findScreen", &found, uiValue);
    EXPECT_EQ(found.getScreen(), second.getScreen());

    call("activateScreen", second);
    EXPECT_EQ(manager.getActiveScreen(), second.getScreen());
    // A real screen that the manager did not create. Both ways of activating it are ignored,
    // unlike an empty junction given to setFocus, which clears the active screen.
    GuiScreen stray;
    GuiScreenJunction strayValue(&stray);
    call("activateScreen", strayValue);
    call("setFocus", strayValue);
    EXPECT_EQ(manager.getActiveScreen(), second.getScreen()) << "a screen the manager does not list";
    GuiScreenJunction focus;
    callNamed(junction, "getFocus", &focus);
    EXPECT_EQ(focus.getScreen(), second.getScreen());
    GuiScreenJunction empty;
    call("setFocus", empty);
    EXPECT_EQ(manager.getActiveScreen(), nullptr) << "an empty junction leaves no active screen";
    call("setFocus", first);
    EXPECT_EQ(manager.getActiveScreen(), first.getScreen());

    // A second value for the same screen. Destroying it through one junction must empty the other
    // too, or a script could go on using a deleted screen.
    GuiScreenJunction alias(second.getScreen());
    call("destroyScreen", second);
    EXPECT_EQ(second.getScreen(), nullptr) << "the argument is emptied";
    EXPECT_EQ(alias.getScreen(), nullptr) << "and every other value reads empty";
    EXPECT_EQ(manager.getScreenCount(), 1);
    // The argument was emptied by the first call, so this one has nothing to destroy and the first
    // screen stays.
    call("destroyScreen", second);
    EXPECT_EQ(manager.getScreenCount(), 1);
}

TEST_F(GuiManagerJunctionTest, ControllersCameraAndDisplay)
{
    // Starts as "keep" to show that a controller number outside the range still writes an answer,
    // the name "X".
    PString name("keep");
    callNamed(junction, "getControllerName", &name, PInt(9));
    EXPECT_STREQ(name.text(), "X");
    MenuControllerJunction controller;
    callNamed(junction, "getController", &controller, PInt(0));
    EXPECT_EQ(controller.getTarget(), manager.getController(0));
    EXPECT_NE(controller.getTarget(), nullptr);
    // The junction still holds controller 0 from the call before, so the empty answer must
    // overwrite it.
    callNamed(junction, "getController", &controller, PInt(4));
    EXPECT_EQ(controller.getTarget(), nullptr) << "outside 0-3: empty";
    ControllerMapJunction map;
    callNamed(junction, "getControllerTable", &map);
    EXPECT_EQ(map.getTarget(), &manager.getControllerTable());
    GuiCameraJunction camera;
    callNamed(junction, "getCamera", &camera);
    EXPECT_EQ(camera.getObject(), manager.getCamera());
    EXPECT_NE(camera.getObject(), nullptr);
    // The camera is the controller's: scripts neither delete it nor hang it under a node.
    GuiObject node;
    GuiObjectJunction nodeValue(&node);
    // The null result pointer stands for a method called without a result. Each of these three
    // calls would take the camera from its manager, as a child of the node or by deleting it, and
    // so each must do nothing.
    callNamed(nodeValue, "addChild", static_cast<PVariable*>(nullptr), camera, GuiObjectJunction(), PInt(0));
    callNamed(camera, "setParent", static_cast<PVariable*>(nullptr), nodeValue);
    callNamed(camera, "deleteObject", static_cast<PVariable*>(nullptr));
    EXPECT_EQ(node.getChildCount(), 0);
    EXPECT_EQ(camera.getObject(), manager.getCamera());
    EXPECT_EQ(intOf("isWidescreen"), manager.isWidescreen());
    // Clearing takes away only the bits named: 0x30 without 0x10 leaves 0x20. The last clear below
    // removes that bit too, so that no event stays blocked.
    PInt blocked(0x30);
    call("setEventBlocking", blocked);
    call("clearEventBlocking", PInt(0x10));
    EXPECT_EQ(manager.getEventBlocking(), 0x20u);
    call("clearEventBlocking", PInt(0x20));

    // A manager on which init was never called. The junction looks up gGuiMgr at each call, so
    // swapping the global is enough to make the same junction act on this one.
    GuiManager fresh;
    gGuiMgr = &fresh;
    EXPECT_EQ(intOf("isWidescreen"), 0) << "before a display mode";
    // Holds the other manager's camera beforehand, so the empty answer has to be written.
    GuiCameraJunction none(manager.getCamera());
    callNamed(junction, "getCamera", &none);
    EXPECT_EQ(none.getObject(), nullptr) << "no camera before init";
    gGuiMgr = nullptr;
    // With no manager the result keeps its preset 77, whereas the uninitialised manager above did
    // write a 0.
    EXPECT_EQ(intOf("rand"), 77) << "no manager: nothing";
    // Put back before fresh goes out of scope and before TearDown needs the working manager.
    gGuiMgr = &manager;
}

TEST_F(GuiManagerJunctionTest, TheCallFormsRunTheFunctionsAndGiveTheDefaultsForMissingNames)
{
    // The call forms look for their functions in the manager's current script, so it has to be set
    // before any of them.
    makeCurrent();
    EXPECT_FLOAT_EQ(floatOf("fCallScriptF", PString("M::sum"), PFloat(1.5f), PFloat(2.25f)), 3.75f);
    EXPECT_EQ(intOf("iCallScriptI", PString("M::mul"), PInt(6), PInt(7)), 42);
    // A missing name gives 0 here, not the preset 77, so the default is written by the call
    // itself.
    EXPECT_EQ(intOf("iCallScriptV", PString("M::missing")), 0);
    EXPECT_EQ(floatOf("fCallScriptF", PString("M::missing"), PFloat(1.0f), PFloat(2.0f)), 0.0f);
    EXPECT_EQ(floatOf("fCallScriptV", PString("M::missing")), 0.0f);

    // The string form differs from the numeric ones: for a missing name it writes no default, and
    // the text keeps its old value.
    PString text("keep");
    callNamed(junction, "sCallScriptV", &text, PString("M::missing"));
    EXPECT_STREQ(text.text(), "keep") << "a name not found leaves the result";
    callNamed(junction, "sCallScriptV", &text, PString("M::hello"));
    EXPECT_STREQ(text.text(), "hello");

    GuiObject object;
    GuiObjectJunction given(&object), back;
    // The object goes into the script's gKept and comes back through M::give. The two junctions
    // are different values, so they are compared by the object they refer to.
    call("vCallScriptO", PString("M::take"), given);
    callNamed(junction, "oCallScriptV", &back, PString("M::give"));
    PInt equal(0);
    callNamed(back, "isEqual", &equal, given);
    EXPECT_EQ(equal.value, 1);
    EXPECT_EQ(back.getObject(), &object);
    // Preset to a live object, so the object form must write an empty value for a missing name,
    // unlike the string form.
    GuiObjectJunction missing(&object);
    callNamed(junction, "oCallScriptV", &missing, PString("M::missing"));
    EXPECT_EQ(missing.getObject(), nullptr) << "not found: empty";

    GuiEvent event(gevt_Select, 1, 2, 3.0f);
    EXPECT_EQ(intOf("iCallScriptE", PString("M::eventId"), event), gevt_Select);

    // Three different texts, so that arguments passed in the wrong order would show up in gA, gB
    // or gC.
    call("vCallScriptS3", PString("M::three"), PString("one"), PString("two"), PString("three"));
    EXPECT_STREQ(global(*current, "gA")->textValue()->text(), "one");
    EXPECT_STREQ(global(*current, "gB")->textValue()->text(), "two");
    EXPECT_STREQ(global(*current, "gC")->textValue()->text(), "three");
}

TEST_F(GuiManagerJunctionTest, AFunctionCallingItselfThroughTheCallFormsEndsAtTheRunNesting)
{
    makeCurrent();
    manager.vCallScriptV("M::recurse");
    // Each level adds 1 before it calls the next, so the count is the number of levels that ran.
    // It may fall short of kMaxRunNesting by up to 2 but must not exceed it.
    const int32_t depth = *global(*current, "gDepth")->intValue();
    EXPECT_GE(depth, PVMContext::kMaxRunNesting - 2);
    EXPECT_LE(depth, PVMContext::kMaxRunNesting);
    EXPECT_EQ(current->context().frameDepth(), 0) << "every level ended";
    EXPECT_EQ(manager.iCallScriptI("M::mul", 2, 3), 6) << "the script still runs";
}

TEST_F(GuiManagerJunctionTest, AFunctionDestroyingItsOwnScreenFinishesBeforeTheScreenGoes)
{
    GuiScreen* const screen = manager.createScreen(true);
    auto* ui = new GuiInterface();
    // The script belongs to the interface on the screen and is not made current, so destroying the
    // screen also takes away the owner of the function that is running.
    ui->setScript(script());
    screen->addInterface(ui, true);
    // Watches the screen from outside, as the plain pointer cannot be used any more once the
    // screen is destroyed.
    GuiScreenJunction held(screen);
    manager.vCallScriptV("M::kill");
    // Checked right after the call returns: the screen is already gone by then, with no update in
    // between.
    EXPECT_EQ(manager.getScreenCount(), 0);
    EXPECT_EQ(held.getScreen(), nullptr) << "the screen gone";
    EXPECT_EQ(manager.getActiveScreen(), nullptr);
}

TEST_F(GuiManagerJunctionTest, TheYieldFormRunsTheCalleeInTheCallersCoRoutineAndItsWait)
{
    makeCurrent();
    // No object is passed for the caller's argument, which M::caller does not read.
    GuiCoRoutine* const coRoutine = manager.installCoRoutine("", "M::caller", nullptr, 0);
    ASSERT_NE(coRoutine, nullptr);
    // Points straight at the script's gGot, so it shows the current value after every update
    // without another lookup.
    int32_t* const got = global(*current, "gGot")->intValue();
    manager.update(0.1f);
    EXPECT_EQ(*got, 0) << "the callee waits";
    EXPECT_EQ(coRoutine->getWait(), 0.5f) << "the callee's wait is the co-routine's";
    // Four steps of 0.1 come to 0.4, which is short of the wait of 0.5. The following 0.2 brings
    // it to 0.6, clear of the limit, so rounding of the sums cannot decide the outcome.
    for (int update = 0; update < 4; ++update)
        manager.update(0.1f);
    EXPECT_EQ(*got, 0);
    manager.update(0.2f);
    EXPECT_EQ(*got, 9) << "the caller goes on with the callee's result";
    EXPECT_EQ(manager.getCoRoutineCount(), 0) << "and ends";

    // Not found: the caller goes on at once with the result as it was.
    *got = 5;
    manager.vCallScriptV("M::missing");
    EXPECT_EQ(*got, 5);
}

TEST_F(GuiManagerJunctionTest, APopupWhoseInterfaceAScriptDeletesIsLeftUnloaded)
{
    std::vector<std::string> log;
    std::vector<guitest::Delivery> events;
    guitest::RecordingPopup popup("popup", log, events);
    auto* ui = new GuiInterface();
    popup.give(ui);
    ASSERT_TRUE(popup.show());
    ASSERT_EQ(manager.getPopupCount(), 1);
    GuiObjectJunction root(ui);
    // Deletes the interface behind the popup's back, as a script could. The popup must notice,
    // drop its pointer and leave the manager's list.
    callNamed(root, "deleteObject", static_cast<PVariable*>(nullptr));
    EXPECT_EQ(popup.getInterface(), nullptr) << "no freed interface kept";
    EXPECT_FALSE(popup.isShown());
    EXPECT_EQ(manager.getPopupCount(), 0) << "unregistered, as unloaded";
    // One more update and draw, which would run into the deleted interface if the manager or the
    // popup still referred to it.
    manager.update(0.1f);
    manager.draw();
}

// Module "M": int M::init(GuiObject o, GuiEvent e) { GuiObject q = gGuiMgr.createObject(2); q.setParent(o);
//   q.setPositionXYZ(1, 2, 3); int n = gGuiMgr.iCallScriptI("M::mul", 6, 7); q.setFlags(n); return 0; }
//   int M::mul(int a, int b) { return a * b; }
PVMAssembler::Module initModule()
{
    using P = PVMAssembler;
    // Replaces the fixture's "M" with a module whose init function builds part of an interface,
    // using the manager's methods and calling back into its own script while it runs.
    P a;
    const auto intType = a.nativeType("int");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto eventType = a.nativeType("GuiEvent", 20);
    const auto managerType = a.nativeType("GuiManager", 4);
    const auto create = a.memberRef(managerType, "createObject");
    const auto iCall = a.memberRef(managerType, "iCallScriptI");
    const auto setParent = a.memberRef(objectType, "setParent");
    const auto setPosition = a.memberRef(objectType, "setPositionXYZ");
    const auto setFlags = a.memberRef(objectType, "setFlags");
    const auto manager = a.externGlobal("gGuiMgr", managerType);
    const auto zero = a.intConstant(0), two = a.intConstant(2), six = a.intConstant(6), seven = a.intConstant(7);
    const P::Constant at[] = {a.floatConstant(1.0f), a.floatConstant(2.0f), a.floatConstant(3.0f)};
    const auto mulName = a.stringConstant("M::mul");
    const auto init = a.label(), mul = a.label();
    a.function("M::init", init, P::signature(intType, {objectType, eventType}));
    a.function("M::mul", mul, P::signature(intType, {intType, intType}));
    a.enter(a.frame({})).ret();

    // Slot 0 holds the created object q and slot 1 the int n. Both are filled as results of calls
    // and then used as object or argument in later ones.
    const auto f = a.frame({objectType, intType});
    a.place(init).enter(f);
    // One return label for each of the five native calls in init; a label marks a single place in
    // the code, so they cannot share one.
    P::Label back[5];
    for (P::Label& label : back)
        label = a.label();
    // Object code 2 makes a quad, which the test recognises by its type. It has no parent until
    // the next call hangs it under the interface.
    a.local(f, 0).code(back[0]).constant(two).word(1).global(manager).call(create).place(back[0]).drop(1);
    a.null().code(back[1]).argument(0).word(1).local(f, 0).call(setParent).place(back[1]).drop(1);
    a.null().code(back[2]).constant(at[0]).constant(at[1]).constant(at[2]).word(3);
    a.local(f, 0).call(setPosition).place(back[2]).drop(1);
    // The function's name counts as an argument, so the count is 3 for the name and the two
    // numbers. The call starts M::mul while M::init is still running in the same script.
    a.local(f, 1).code(back[3]).constant(mulName).constant(six).constant(seven).word(3);
    a.global(manager).call(iCall).place(back[3]).drop(1);
    // The flags come from the nested call, 6 * 7 = 42, so the finished quad proves that its result
    // arrived in n.
    a.null().code(back[4]).local(f, 1).word(1).local(f, 0).call(setFlags).place(back[4]).drop(1);
    a.constant(zero).returnValue();

    const auto ints = a.frame({intType});
    a.place(mul).enter(ints).local(ints, 0).argument(0).argument(1).op(POperator::kMultiply, 6, intType).returnValue();
    return a.finish();
}

TEST_F(GuiManagerJunctionTest, AnInterfaceFilesLoadEventBuildsItsTreeThroughTheManagersMethods)
{
    provideGraphicsResourceTypes();
    ResourceTestScope scope;
    // Written over the module that SetUp stored under this name, and before loadInterface, which
    // loads the script.
    write("M.pvm", initModule());
    InterfaceFileWriter file;
    file.root.attr("name", "Main");
    // Names the function that handles the interface's events; the next line names the module it is
    // found in. Loading the file sends the event that runs it.
    file.root.add("function", "M::init");
    file.root.add("script", "Scripts\\M.pvm");
    BundleWriter bundle;
    bundle.addType("Ifc", kIfcKindVersion);
    bundle.addResource(InterfaceFileWriter::entry(0x100, "Menus\\Main.ifc", file.build()));
    RomBundle rom(bundle.build());
    ASSERT_TRUE(rom);

    // The entry is stored as "Menus\\Main.ifc" but asked for by its file name alone. The caller
    // owns the loaded interface, hence the unique_ptr.
    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Main.ifc", -1));
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->getChildCount(), 1);
    GuiObject* quad = ui->getChild(0);
    EXPECT_EQ(quad->getType(), GuiObject::kQuad);
    // 42 is 2 + 8 + 32. The mask limits the comparison to these bits and the run-time flag, so
    // other flags of the quad do not matter.
    EXPECT_EQ(quad->getFlags() & (GuiObject::kRunTime | 42u), GuiObject::kRunTime | 42u);
    const Point3 at = quad->getPosition();
    EXPECT_EQ(at.x, 1.0f);
    EXPECT_EQ(at.y, 2.0f);
    EXPECT_EQ(at.z, 3.0f);
    // Taken before the interface goes, since quad itself is a dangling pointer after the reset;
    // the junction turns empty instead.
    GuiObjectJunction held(quad);
    ui.reset();
    EXPECT_EQ(held.getObject(), nullptr) << "the interface owns what its script parented";
}

} // namespace
