// Helpers of the GUI tests: GUI script modules written by the assembler into a
// temporary folder the file manager searches, and a GUI manager that names the
// focused interface.
#pragma once

#include "Framework/FileManager.h"
#include "gui/GuiManager.h"
#include "gui/GuiScript.h"
#include "parser/POperator.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace guitest {

using testsupport::PVMAssembler;

// Module "<module>": int gTrace; for each digit d a handler
//   int <module>::d<d>(GuiObject object, GuiEvent event) { gTrace = gTrace * 10 + d; return 7; }
// and int <module>::trace() { return gTrace; }, void <module>::reset() { gTrace = 0; }.
inline PVMAssembler::Module digitHandlers(const std::string& module, std::initializer_list<int> digits)
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto eventType = a.nativeType("GuiEvent", 20);
    const auto trace = a.global("gTrace", intType);
    const auto zero = a.intConstant(0);
    const auto ten = a.intConstant(10);
    const auto seven = a.intConstant(7);
    struct Handler {
        PVMAssembler::Label entry;
        PVMAssembler::Constant digit;
    };
    std::vector<Handler> handlers;
    for (int d : digits) {
        const Handler h{a.label(), a.intConstant(d)};
        a.function(module + "::d" + std::to_string(d), h.entry,
                   PVMAssembler::signature(intType, {objectType, eventType}));
        handlers.push_back(h);
    }
    const auto traceEntry = a.label();
    a.function(module + "::trace", traceEntry, PVMAssembler::signature(intType));
    const auto resetEntry = a.label();
    a.function(module + "::reset", resetEntry);
    a.enter(a.frame({})).ret();
    for (const Handler& h : handlers) {
        a.place(h.entry).enter(a.frame({}));
        a.global(trace).constant(ten).op(POperator::kMultiplyAssign, 7, intType).drop(1);
        a.global(trace).constant(h.digit).op(POperator::kAddAssign, 7, intType).drop(1);
        a.constant(seven).returnValue();
    }
    a.place(traceEntry).enter(a.frame({})).global(trace).returnValue();
    a.place(resetEntry).enter(a.frame({})).global(trace).constant(zero).op(POperator::kAssign, 3).drop(1).ret();
    return a.finish();
}

// Module "Fade": int gCount;
//   void Fade::done() { gCount = gCount + 1; }
//   int Fade::count() { return gCount; }
//   int Fade::handler(GuiObject object, GuiEvent event) { return 0; }
inline PVMAssembler::Module fadeModule()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto eventType = a.nativeType("GuiEvent", 20);
    const auto count = a.global("gCount", intType);
    const auto one = a.intConstant(1), zero = a.intConstant(0);
    const auto done = a.label(), countEntry = a.label(), handler = a.label();
    a.function("Fade::done", done);
    a.function("Fade::count", countEntry, PVMAssembler::signature(intType));
    a.function("Fade::handler", handler, PVMAssembler::signature(intType, {objectType, eventType}));
    a.enter(a.frame({})).ret();
    a.place(done).enter(a.frame({}));
    a.global(count).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.ret();
    a.place(countEntry).enter(a.frame({})).global(count).returnValue();
    a.place(handler).enter(a.frame({})).constant(zero).returnValue();
    return a.finish();
}

// Names the focused interface.
class FocusManager : public GuiManager {
public:
    bool isFocusedInterface(const GuiObject* interface) const override { return interface == focused; }
    const GuiObject* focused = nullptr;
};

// A started file manager searching a temporary folder, and the focus manager installed
// as the GUI manager (with its asset provider).
class GuiScriptFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        gGuiMgr = &manager;
        manager.init();
    }
    void TearDown() override
    {
        gGuiMgr = saved;
        stopFileManager();
    }

    void write(const std::string& name, const PVMAssembler::Module& module) const
    {
        tree.write(name, std::string(module.bytes.begin(), module.bytes.end()));
    }
    // A script that loaded the module (null when it did not).
    static std::unique_ptr<GuiScript> loaded(const char* name)
    {
        auto script = std::make_unique<GuiScript>();
        return script->load(name) ? std::move(script) : nullptr;
    }
    static int trace(GuiScript& script, const std::string& module)
    {
        return script.callFunctionInt(script.findFunction((module + "::trace").c_str()), 0);
    }

    testsupport::TempTree tree;
    FocusManager manager;
    GuiManager* saved = gGuiMgr;
};

} // namespace guitest
