// "gOnline" without an online service, called from a compiled module the way the menus call it.
#include "game/bindings/QVOnlineInterface.h"

#include "parser/PMethodDescriptor.h"
#include "parser/PScript.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "tests/parser/ScriptContextSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::PVMAssembler;

// One function a method: "m0" .. "m6"; those of the int methods return the method's result,
// the others return 7 after the call. The arguments are the constants 1, 2, 3, 4 (one
// argument: 2).
PVMAssembler::Module probeModule()
{
    // The functions' labels and signatures are registered in a first loop and their code is placed
    // in a second one, so both loops must walk the same seven entries in the same order.
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto onlineType = a.nativeType("QVOnlineInterface", 4);
    const auto online = a.externGlobal("gOnline", onlineType);
    const PVMAssembler::Constant numbers[] = {a.intConstant(1), a.intConstant(2), a.intConstant(3), a.intConstant(4)};
    const auto seven = a.intConstant(7);
    struct Probe {
        const char* method;
        int arguments;
        bool result;
    };
    const Probe probes[] = {{"isInitialized", 0, true},  {"isPendingInitialize", 0, true},
                            {"requestOnlineUsers", 4, false}, {"haveRequestedUsers", 0, true},
                            {"promptForSignin", 1, false}, {"isUserOnline", 1, true},
                            {"isUserSignedIn", 1, true}};
    std::vector<PVMAssembler::Label> entries;
    for (int i = 0; i < 7; ++i) {
        entries.push_back(a.label());
        a.function("m" + std::to_string(i), entries.back(), PVMAssembler::signature(intType));
    }
    // The code ahead of the first placed label is an empty frame that returns at once, so the
    // module does no work of its own; the method calls sit in the functions.
    a.enter(a.frame({})).ret();
    for (int i = 0; i < 7; ++i) {
        const Probe& p = probes[i];
        const auto method = a.memberRef(onlineType, p.method);
        const auto f = a.frame({intType});
        const auto after = a.label();
        a.place(entries[i]).enter(f);
        // A call needs its operands in this order: a place for the result (local 0, or null when
        // there is none), the label to return to, the arguments, their count, the object, then the
        // method. The drop after the label takes off the one value the call leaves behind.
        if (p.result)
            a.local(f, 0);
        else
            a.null();
        a.code(after);
        for (int k = 0; k < p.arguments; ++k)
            a.constant(numbers[p.arguments == 1 ? 1 : k]);
        a.word(uint32_t(p.arguments)).global(online).call(method).place(after).drop(1);
        if (p.result)
            a.local(f, 0).returnValue();
        else
            a.constant(seven).returnValue();
    }
    return a.finish();
}

class OnlineInterfaceTest : public scriptcontext::ScriptFiles {};

TEST_F(OnlineInterfaceTest, TheTypeNamesItsGlobalAndItsMethodsInCodeOrder)
{
    EXPECT_STREQ(gTypeQVOnlineInterface.getName(), "QVOnlineInterface");
    EXPECT_STREQ(gTypeQVOnlineInterface.getGlobalName(), "gOnline");
    const char* const names[] = {"isInitialized", "isPendingInitialize", "requestOnlineUsers", "haveRequestedUsers",
                                 "promptForSignin", "isUserOnline", "isUserSignedIn", "bindVar", "isValid"};
    // The type's own methods run from 0x100 in the order of the names; bindVar and isValid sit
    // outside that range, at 0 and 4, and must still be found through this type.
    const int codes[] = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0, 4};
    for (int i = 0; i < 9; ++i) {
        const PMethodDescriptor* method = gTypeQVOnlineInterface.findMethod(names[i]);
        ASSERT_NE(method, nullptr) << names[i];
        EXPECT_EQ(method->index, codes[i]) << names[i];
    }
}

TEST_F(OnlineInterfaceTest, FromAModuleNobodyIsOnlineEveryoneIsSignedInAndTheStackStaysBalanced)
{
    write("OnlineProbe.pvm", probeModule());
    PScript script;
    // The module names gOnline as an extern global, so the type and its global have to be in the
    // table before the module is loaded.
    addOnlineType(script.table());
    ASSERT_NE(script.table().find("gOnline"), nullptr);
    ASSERT_NE(script.loadModule("OnlineProbe"), nullptr) << log();
    // The two sevens belong to m2 and m4, which return the constant after a call without result,
    // so they show that execution went on past it. The 1 is m6, isUserSignedIn.
    const int expected[] = {0, 0, 7, 0, 7, 0, 1};
    for (int i = 0; i < 7; ++i) {
        // Taken anew for each function, so a value left on the stack is pinned to the method that
        // left it.
        const int top = script.context().top();
        EXPECT_EQ(script.callFunctionInt(script.findFunction(("m" + std::to_string(i)).c_str()), 0), expected[i])
            << "m" << i;
        EXPECT_EQ(script.context().top(), top) << "m" << i;
    }
    EXPECT_EQ(reports(), 0) << log();
}

} // namespace
