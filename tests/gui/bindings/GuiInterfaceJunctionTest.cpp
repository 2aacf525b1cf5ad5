// The "GuiInterface" script methods by their codes: focus with its events, the float
// slots and their ranges, and processEvent into the root's function.
#include "Framework/FileManager.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScript.h"
#include "gui/bindings/GuiObjectJunctions.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PVMContext.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using J = GuiInterfaceJunction;
using Deliveries = std::vector<guitest::Delivery>;

// A method called by its code with the result slot before its arguments.
template <class... Arguments>
void callByCode(PVariable& value, int index, PVariable& result, Arguments*... arguments)
{
    PVMContext context;
    // The closing nullptr ends the list and also keeps the array from having no elements when a
    // call passes no arguments. It is left out of the count handed over below, which is the size
    // of the pack.
    PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
    EXPECT_TRUE(pvCallMethod(&value, index, context, &result, int(sizeof...(Arguments)), list));
    // A call has to remove its own block, result slot and arguments, whatever it did with them;
    // anything left on the stack would shift the next call.
    EXPECT_FALSE(context.hasStack()) << "the call left its block behind";
}

// Holds an interface "ui" with one child "a" under a test manager that is installed as gGuiMgr.
// The junction is bound to "ui", and the tests drive it by method code and then compare with what
// the interface itself reports.
class GuiInterfaceJunctionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startFileManager();
        // Makes the temporary tree a search root, which is how the module written there by a test
        // is found by its bare file name.
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        gGuiMgr = &manager;
        manager.init();
        ui = std::make_unique<GuiInterface>();
        ui->setName("ui");
        // Handed to ui as a child and not deleted by the fixture, so the pointer is good only
        // while ui lives.
        a = new GuiObject();
        a->setName("a");
        ui->addChild(a, nullptr, false);
        junction.setObject(ui.get());
    }
    void TearDown() override
    {
        // The interface goes while its manager is still installed and running; only then is the
        // manager shut down and the earlier global put back.
        ui.reset();
        manager.shutdown();
        gGuiMgr = saved_;
        stopFileManager();
    }
    // Reads a slot through the script method with the result preset to -1. A read that writes
    // nothing therefore comes back as -1, while an untouched slot inside the range gives 0.
    float floatAt(int index)
    {
        PInt slot(index);
        PFloat result(-1.0f);
        callByCode(junction, J::kGetFloat, result, &slot);
        return result.value;
    }

    testsupport::TempTree tree;
    guitest::TestManager manager;
    std::unique_ptr<GuiInterface> ui;
    GuiObject* a = nullptr;
    GuiInterfaceJunction junction;

private:
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiInterfaceJunctionTest, TheMethodsAreFoundByNameAtTheirCodes)
{
    const struct {
        const char* name;
        int code;
    } rows[] = {{"setFocus", 0x14a}, {"getFocus", 0x14b}, {"setFloat", 0x14c}, {"getFloat", 0x14d},
                {"processEvent", 0x14e}, {"isValid", 0x100}};
    for (const auto& row : rows) {
        const PMethodDescriptor* found = gTypeGuiInterfaceJunction.findMethod(row.name);
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_EQ(found->index, row.code) << row.name;
    }
}

TEST_F(GuiInterfaceJunctionTest, SetFocusNotifiesAndGetFocusAnswersEmptyOutsideTheSlots)
{
    ui->setScript(std::make_unique<GuiScript>());
    manager.recordObjects = true;
    manager.callScripts = false;
    PInt zero(0), all(-1), four(4);
    GuiObjectJunction object(a);
    PInt unused(0);
    callByCode(junction, J::kSetFocus, unused, &zero, &object);
    EXPECT_EQ(manager.events, (Deliveries{{"a", gevt_GainFocus, 0, 0, 0.0f}}));
    EXPECT_EQ(ui->getFocus(0), a);

    // Emptied so that the next comparison sees only what the second setFocus delivers.
    manager.events.clear();
    GuiObjectJunction self(ui.get());
    // Controller -1 stands for all four. Only controller 0 had its focus on "a", so there is a
    // single LoseFocus, and it comes before the four GainFocus events for "ui".
    callByCode(junction, J::kSetFocus, unused, &all, &self);
    EXPECT_EQ(manager.events, (Deliveries{{"a", gevt_LoseFocus, 0, 0, 0.0f},
                                          {"ui", gevt_GainFocus, 0, 0, 0.0f},
                                          {"ui", gevt_GainFocus, 1, 0, 0.0f},
                                          {"ui", gevt_GainFocus, 2, 0, 0.0f},
                                          {"ui", gevt_GainFocus, 3, 0, 0.0f}}))
        << "every controller, notified";

    // Starts out holding "a", so both answers must really be written: first "ui", then an empty
    // value for controller 4 in place of "ui".
    GuiObjectJunction result(a);
    callByCode(junction, J::kGetFocus, result, &zero);
    EXPECT_EQ(result.getObject(), ui.get());
    callByCode(junction, J::kGetFocus, result, &four);
    EXPECT_EQ(result.getObject(), nullptr) << "empty for controller 4";
}

TEST_F(GuiInterfaceJunctionTest, FloatsOutsideTheSlotsAreIgnoredAndLeaveTheResult)
{
    PInt three(3), nine(9);
    PFloat value(1.0f);
    PInt unused(0);
    EXPECT_EQ(floatAt(3), 0.0f) << "all start at 0";
    callByCode(junction, J::kSetFloat, unused, &three, &value);
    EXPECT_EQ(floatAt(3), 1.0f);
    EXPECT_EQ(ui->getFloat(3), 1.0f);
    // Slot 9 is outside the range: the write is dropped, the script read leaves its result at -1,
    // and the interface's own getFloat answers 0 instead.
    callByCode(junction, J::kSetFloat, unused, &nine, &value);
    EXPECT_EQ(floatAt(9), -1.0f) << "the result left as it was";
    EXPECT_EQ(ui->getFloat(9), 0.0f);

    // A junction of another node or none does nothing.
    GuiInterfaceJunction empty;
    PFloat result(-1.0f);
    callByCode(empty, J::kGetFloat, result, &three);
    EXPECT_EQ(result.value, -1.0f);
    GuiInterfaceJunction other;
    // "a" is a plain GuiObject and no interface, so it has no float slots: the set is dropped and
    // the get leaves -1 in the result.
    other.setObject(a);
    callByCode(other, J::kSetFloat, unused, &three, &value);
    callByCode(other, J::kGetFloat, result, &three);
    EXPECT_EQ(result.value, -1.0f);
}

TEST_F(GuiInterfaceJunctionTest, ProcessEventRunsTheRootsFunctionInTheInterfacesScript)
{
    // The module has one handler, Menu::d1, and a trace that collects the digits of the handlers
    // that ran.
    const testsupport::PVMAssembler::Module module = guitest::digitHandlers("Menu", {1});
    tree.write("Menu.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    GuiEvent event(gevt_Select, 0, 0, 0.0f);
    PInt unused(0);
    callByCode(junction, J::kProcessEvent, unused, &event);   // no script: nothing

    ui->setFunctionFromScript("Menu::d1", nullptr);
    ASSERT_TRUE(ui->setScript("Menu.pvm"));
    GuiScript& script = *ui->getScript();
    callByCode(junction, J::kProcessEvent, unused, &event);
    callByCode(junction, J::kProcessEvent, unused, &event);
    // Two events ran d1 twice, so the trace reads 1 and then 11. The event sent before there was a
    // script left no digit.
    EXPECT_EQ(script.callFunctionInt(script.findFunction("Menu::trace"), 0), 11);
    EXPECT_EQ(manager.getCurrentScript(), nullptr) << "given back";
}

} // namespace
