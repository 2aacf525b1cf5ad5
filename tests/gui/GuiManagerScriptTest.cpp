/*
 * Runs assembled script modules through the manager's call-by-name functions and reads a script
 * global, gTrace, to learn which script ran and in what order. The module's hudMessage and relay
 * functions multiply gTrace by ten and add a digit, so its value spells out the calls. A test
 * writes a module into a temporary directory that the fixture made a search root, loads it into a
 * GuiScript, gives that to an interface and puts the interface on a screen, which is where the
 * manager looks names up. The native Relay object lets a running script ask the manager for a
 * further call.
 */
#include "gui/GuiManager.h"

#include "Framework/FileManager.h"
#include "Framework/String.h"
#include "gui/GuiCoRoutine.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "parser/PBinding.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"
#include "tests/Framework/MenuInputFixture.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

namespace {

using guitest::Delivery;
using guitest::TestManager;
using testsupport::PVMAssembler;
using Deliveries = std::vector<Delivery>;

// A native global whose method "relay" pushes a call of the named function onto the
// calling script's context through the manager's yield form.
class Relay final : public PVariable {
public:
    // The index starts at kBindingBase, and callMethod hands any index other than kRelay on to
    // PVariable.
    enum Method : int32_t { kRelay = PMethodIndex::kBindingBase, kMethodEnd };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        if (index != kRelay) {
            PVariable::callMethod(index, context);
            return;
        }
        // The native call's own result is set and its block finished before the manager pushes the
        // target's call onto the same context.
        PVMCallBlock call(context);
        call.setResultInt(0);
        call.finish();
        pushed = gGuiMgr->yCallScriptV(context, target);
    }
    // A test sets the name before it runs the script; pushed then holds the manager's answer,
    // false when the name was not found.
    const char* target = nullptr;
    bool pushed = false;
};

// The result type is int, which is why callMethod sets an int result and the assembled caller in
// hudModule supplies an int local for it.
const PMethodEntry kRelayMethods[] = {{"relay", {Relay::kRelay, 0, &gTypePInt, nullptr, nullptr}}};
class TypeRelay final : public TypePBinding<Relay> {
public:
    using TypePBinding::TypePBinding;
};
// The module refers to this type by the name "Relay", so the name here and the one in hudModule
// must stay the same.
TypeRelay gTypeRelay{"Relay", &gTypePVariable, kRelayMethods, 8};
// Defined down here because it returns gTypeRelay, whose own type needs the finished Relay class.
ParserType* Relay::getScriptType() const
{
    return &gTypeRelay;
}

// Module "<module>": int gTrace;
//   void <module>::hudMessage() { gTrace = gTrace * 10 + 5; }
//   void <module>::relay() { gRelay.relay(); gTrace = gTrace * 10 + 2; }
//   int <module>::trace() { return gTrace; }
PVMAssembler::Module hudModule(const std::string& module)
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto relayType = a.nativeType("Relay", 8);
    const auto trace = a.global("gTrace", intType);
    const auto relayGlobal = a.externGlobal("gRelay", relayType);
    const auto relayMethod = a.memberRef(relayType, "relay");
    const auto ten = a.intConstant(10), five = a.intConstant(5), two = a.intConstant(2);
    // The labels exist before their code does, so the functions can be declared first and placed
    // further down.
    const auto message = a.label(), relay = a.label(), traceEntry = a.label();
    a.function(module + "::hudMessage", message);
    a.function(module + "::relay", relay);
    a.function(module + "::trace", traceEntry, PVMAssembler::signature(intType));
    // Code ahead of the first placed label belongs to none of the named functions; it just
    // returns.
    a.enter(a.frame({})).ret();
    // Emits gTrace = gTrace * 10 + digit. Each assignment leaves its value on the stack, hence the
    // two drops. A trace of 5 with digit 2 becomes 50, then 52.
    const auto append = [&](PVMAssembler::Constant digit) {
        a.global(trace).constant(ten).op(POperator::kMultiplyAssign, 7, intType).drop(1);
        a.global(trace).constant(digit).op(POperator::kAddAssign, 7, intType).drop(1);
    };
    a.place(message).enter(a.frame({}));
    append(five);
    a.ret();
    const auto frame = a.frame({intType});
    a.place(relay).enter(frame);
    const auto after = a.label();
    // Pushes the int local for the result, the address of `after`, a zero word and the relay
    // object, then calls. Execution goes on at `after`, where the unused result is dropped.
    a.local(frame, 0).code(after).word(0).global(relayGlobal).call(relayMethod).place(after).drop(1);
    append(two);
    a.ret();
    a.place(traceEntry).enter(a.frame({})).global(trace).returnValue();
    return a.finish();
}

class GuiManagerScriptTest : public menutest::MenuInputTest {
protected:
    void SetUp() override
    {
        MenuInputTest::SetUp();
        startFileManager();
        // The file manager has to be running before a root can be added to it.
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        gGuiMgr = &manager;
        manager.init();
    }
    void TearDown() override
    {
        // Shutting down first empties the manager of its screens while the relay object and the
        // file manager still exist.
        manager.shutdown();
        gGuiMgr = saved_;
        stopFileManager();
        MenuInputTest::TearDown();
    }

    void write(const std::string& name, const PVMAssembler::Module& module) const
    {
        // The string is built from the byte range, so zero bytes inside the module are kept.
        tree.write(name, std::string(module.bytes.begin(), module.bytes.end()));
    }
    // A new interface whose script loaded the module (the relay global in its table).
    GuiInterface* interfaceWith(const char* module)
    {
        // The type and the global enter the table before load(), because the module refers to both
        // by name. A value-returning function cannot use ASSERT, so a failed load is only reported
        // and the interface is returned all the same.
        auto script = std::make_unique<GuiScript>();
        script->table().addType(&gTypeRelay);
        script->table().insert(new PGlobalVarSymbol(&relay), "gRelay");
        EXPECT_TRUE(script->load(module)) << module;
        auto* ui = new GuiInterface();
        ui->setScript(std::move(script));
        return ui;
    }
    static int trace(GuiInterface& ui, const char* module)
    {
        // Calls trace in this interface's own script, past the manager's search, so interfaces
        // that loaded the same module can be told apart.
        GuiScript& script = *ui.getScript();
        return script.callFunctionInt(script.findFunction((std::string(module) + "::trace").c_str()), 0);
    }

    testsupport::TempTree tree;
    TestManager manager;
    // Scripts hold this object's address through their symbol, and all the interfaces of a test
    // share it.
    Relay relay;

private:
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiManagerScriptTest, NamesResolveInAnInactiveScreensInterfaceAndRunThere)
{
    write("Menu.pvm", hudModule("Menu"));
    write("Hud.pvm", hudModule("Hud"));
    GuiScreen* const active = manager.createScreen(true);
    GuiScreen* const inactive = manager.createScreen(false);
    GuiInterface* const menu = interfaceWith("Menu");
    GuiInterface* const hud = interfaceWith("Hud");
    active->addInterface(menu, true);
    inactive->addInterface(hud, false);
    // The search begins in Menu's script, which has no Hud functions, and has to go on to the
    // screen that is not active.
    manager.setCurrentScript(menu->getScript());

    manager.vCallScriptV("Hud::hudMessage");
    EXPECT_EQ(trace(*hud, "Hud"), 5) << "ran in the script where it was found";
    EXPECT_EQ(trace(*menu, "Menu"), 0);
    EXPECT_EQ(manager.iCallScriptV("Hud::trace"), 5);
    // The call ran in Hud's script, yet the current script is Menu's again afterwards.
    EXPECT_EQ(manager.getCurrentScript(), menu->getScript());
    GuiScript* where = nullptr;
    EXPECT_NE(manager.findScriptFunction("Menu::trace", where), nullptr);
    EXPECT_EQ(where, menu->getScript()) << "the current script first";

    // A co-routine's script is searched after every screen.
    auto extra = std::make_unique<GuiScript>();
    write("Extra.pvm", guitest::digitHandlers("Extra", {1}));
    ASSERT_TRUE(extra->load("Extra"));
    // The co-routine gets a plain pointer while `extra` keeps ownership, so the co-routines are
    // destroyed below before `extra` leaves scope.
    manager.adoptCoRoutine(std::make_unique<GuiCoRoutine>("co", extra.get()));
    EXPECT_NE(manager.findScriptFunction("Extra::trace", where), nullptr);
    EXPECT_EQ(where, extra.get());
    manager.destroyAllCoRoutines();
}

TEST_F(GuiManagerScriptTest, TheLastScreenIsSearchedFirstAndItsInterfacesInOrder)
{
    write("Hud.pvm", hudModule("Hud"));
    // Three interfaces load the same module, so the name fits all of them and only their separate
    // gTrace values show which one was chosen.
    GuiInterface* const first = interfaceWith("Hud");
    GuiInterface* const second = interfaceWith("Hud");
    GuiInterface* const third = interfaceWith("Hud");
    manager.createScreen(true)->addInterface(first, true);
    GuiScreen* const last = manager.createScreen(false);
    last->addInterface(second, false);
    last->addInterface(third, false);
    ASSERT_EQ(manager.getCurrentScript(), nullptr);

    manager.vCallScriptV("Hud::hudMessage");
    EXPECT_EQ(trace(*second, "Hud"), 5) << "the last screen's first interface";
    EXPECT_EQ(trace(*third, "Hud"), 0);
    EXPECT_EQ(trace(*first, "Hud"), 0);

    manager.setCurrentScript(first->getScript());
    manager.vCallScriptV("Hud::hudMessage");
    EXPECT_EQ(trace(*first, "Hud"), 5) << "the current script before every screen";
    // Still 5 and not 55: the second call stopped at the current script.
    EXPECT_EQ(trace(*second, "Hud"), 5);
    manager.setCurrentScript(nullptr);
}

TEST_F(GuiManagerScriptTest, NamesNoScriptKnowsCallNothingAndGiveTheDefaults)
{
    write("Hud.pvm", hudModule("Hud"));
    GuiInterface* const hud = interfaceWith("Hud");
    manager.createScreen(true)->addInterface(hud, true);
    const GuiEvent event(gevt_Select, 0, 1, 2.0f);
    GuiObject object;
    // An unknown function in a loaded module, a known function name under an unknown module, and
    // no name at all.
    for (const char* name : {"Hud::missing", "Nope::hudMessage", static_cast<const char*>(nullptr)}) {
        manager.vCallScriptV(name);
        manager.vCallScriptI(name, 1, 2);
        manager.vCallScriptF(name, 1.0f, 2.0f);
        manager.vCallScriptS(name, "a");
        manager.vCallScriptS2(name, "a", "b");
        manager.vCallScriptS3(name, "a", "b", "c");
        manager.vCallScriptE(name, event);
        manager.vCallScriptO(name, &object);
        EXPECT_EQ(manager.iCallScriptV(name), 0);
        EXPECT_EQ(manager.iCallScriptI(name, 1, 2), 0);
        EXPECT_EQ(manager.iCallScriptS(name, "a"), 0);
        EXPECT_EQ(manager.iCallScriptE(name, event), 0);
        EXPECT_EQ(manager.fCallScriptV(name), 0.0f);
        EXPECT_EQ(manager.fCallScriptF(name, 1.0f, 2.0f), 0.0f);
        EXPECT_EQ(manager.fCallScriptS(name, "a"), 0.0f);
        EXPECT_EQ(manager.fCallScriptE(name, event), 0.0f);
        // The string form reports through its argument, and a failed call leaves the old text
        // instead of emptying it.
        String text("untouched");
        manager.sCallScriptV(name, text);
        EXPECT_STREQ(text.c_str(), "untouched");
        EXPECT_EQ(manager.oCallScriptV(name), nullptr);
    }
    // Still 0, so none of the calls above fell through to a function that does exist.
    EXPECT_EQ(trace(*hud, "Hud"), 0);
    EXPECT_EQ(manager.fCallScriptV("Hud::trace"), 0.0f) << "an int result read as float gives the float default";
}

TEST_F(GuiManagerScriptTest, TheYieldFormRunsTheCalleeNextOnTheCallersContextThenResumes)
{
    write("Hud.pvm", hudModule("Hud"));
    GuiInterface* const hud = interfaceWith("Hud");
    manager.createScreen(true)->addInterface(hud, true);
    GuiScript& script = *hud->getScript();

    relay.target = "Hud::hudMessage";
    script.callFunction(script.findFunction("Hud::relay"), 0);
    EXPECT_TRUE(relay.pushed);
    // hudMessage makes 0 into 5, then the resumed relay makes it 52. Had the callee waited for the
    // caller to end, the trace would be 25.
    EXPECT_EQ(trace(*hud, "Hud"), 52) << "the callee ran before the caller went on";
    EXPECT_EQ(script.context().frameDepth(), 0);

    // Nothing is pushed this time, so only the caller's own digit is added: 52 * 10 + 2 = 522.
    relay.target = "Hud::missing";
    script.callFunction(script.findFunction("Hud::relay"), 0);
    EXPECT_FALSE(relay.pushed);
    EXPECT_EQ(trace(*hud, "Hud"), 522) << "not found: the caller goes on";
}

TEST_F(GuiManagerScriptTest, PadInputReachesTheFocusObjectsFunctionThroughRealFiles)
{
    write("Gui.pvm", guitest::digitHandlers("Gui", {1}));
    auto* ui = new GuiInterface();
    auto script = std::make_unique<GuiScript>();
    ASSERT_TRUE(script->load("Gui"));
    ui->setScript(std::move(script));
    auto* target = new GuiObject();
    target->setName("target");
    ui->addChild(target, nullptr, false);
    target->setFunctionFromScript("Gui::d1", ui->getScript());
    ASSERT_NE(target->getFunction(), nullptr);
    GuiScreen* const screen = manager.createScreen(true);
    screen->addInterface(ui, true);
    EXPECT_EQ(screen->getFocus(), ui);
    // Focus slot 0 belongs to the controller that presses below; without this the interface itself
    // would keep the focus.
    ui->setFocus(0, target, false);
    GuiScript& gui = *ui->getScript();
    gui.callFunction(gui.findFunction("Gui::reset"), 0);

    manager.recordObjects = true;
    padCount(1, 1);
    // Changing the pad count sends events of its own, so the list is emptied before the press.
    manager.events.clear();
    button(0, 10, true);
    // Long enough for the press and two repeats, but not for a third.
    frames(41);
    button(0, 10, false);
    Deliveries toTarget;
    // With recordObjects set, other objects may be listed as well, so only the target's deliveries
    // are kept.
    for (const Delivery& d : manager.events) {
        if (d.who == "target")
            toTarget.push_back(d);
    }
    EXPECT_EQ(toTarget, (Deliveries{{"target", gevt_Down, 0, 0, 0.0f},
                                          {"target", gevt_Down, 0, 1, 0.0f},
                                          {"target", gevt_Down, 0, 2, 0.0f}}));
    // Three deliveries ran d1 three times, adding a 1 each time.
    EXPECT_EQ(gui.callFunctionInt(gui.findFunction("Gui::trace"), 0), 111);
}

} // namespace
