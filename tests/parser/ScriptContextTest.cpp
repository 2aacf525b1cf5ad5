// Script contexts: loading modules by name through the module cache, the failures that
// are reported, unloading, and the cache itself.
#include "parser/PInt.h"
#include "parser/PModule.h"
#include "parser/PModuleCache.h"
#include "parser/POperator.h"
#include "parser/PScript.h"
#include "parser/PSymbol.h"
#include "parser/PVMFramePool.h"
#include "parser/PVMStackPool.h"
#include "parser/PYieldResult.h"
#include "ModuleSamples.h"
#include "ModuleTestSupport.h"
#include "ScriptContextSupport.h"

#include <gtest/gtest.h>

#include <string>

using scriptcontext::PVMAssembler;
using scriptcontext::ScriptFiles;

namespace {

// int gInit; whose initialiser stores `value` in it.
PVMAssembler::Module initialises(int32_t value)
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto global = a.global("gInit", intType);
    const auto constant = a.intConstant(value);
    // The target goes on the stack before the value that kAssign stores in it. The drop(1) then
    // clears the leftover entry, so the initialiser returns nothing.
    a.enter(a.frame({})).global(global).constant(constant).op(POperator::kAssign, 3).drop(1).ret();
    return a.finish();
}

// int f() { return 3; } in a module whose initialiser yields before it returns.
PVMAssembler::Module yieldsInItsInitialiser()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto three = a.intConstant(3);
    // The label is taken now because f is declared before its code has a position; place(entry)
    // binds it behind the initialiser's ret. The initialiser is written first and f is reached
    // through its label.
    const auto entry = a.label();
    a.function("f", entry, PVMAssembler::signature(intType));
    a.enter(a.frame({})).constant(three).yield().drop(1).ret();
    a.place(entry).enter(a.frame({})).constant(three).returnValue();
    return a.finish();
}

// A module using two extern globals that do not exist.
PVMAssembler::Module missingExterns()
{
    // Two missing names rather than one let a test see that linking goes on past the first error.
    // The module still gets an ordinary initialiser, so the externs are its one defect.
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    a.externGlobal("gMissingA", intType);
    a.externGlobal("gMissingB", intType);
    modulesample::initialiser(a);
    return a.finish();
}

// Adds a leak check to every test built on it: the live frames and stacks are counted before the
// test body and compared after unloading. The pools' counts are static, so the comparison is with
// the starting values and not with zero.
class ScriptContext : public ScriptFiles {
protected:
    void SetUp() override
    {
        ScriptFiles::SetUp();
        liveFrames = PVMFramePool::liveFrames();
        liveStacks = PVMStackPool::live();
    }
    void TearDown() override
    {
        // The script is a member and is destroyed after TearDown, so its modules must be unloaded
        // by hand before the counts are compared; a call left suspended would still hold frames
        // and a stack. Several tests have unloaded already, so a second unload has to be harmless.
        // The base class goes last because it stops the file manager.
        script.unloadModules();
        EXPECT_EQ(PVMFramePool::liveFrames(), liveFrames);
        EXPECT_EQ(PVMStackPool::live(), liveStacks);
        ScriptFiles::TearDown();
    }

    // Looks f up again on each call, so the answer comes from whichever module the symbol points
    // at now. A function without an entry gives 0, which is why the samples return other numbers.
    int32_t f() { return script.callFunctionInt(script.findFunction("f"), 0); }

    PScript script;
    int liveFrames = 0;
    int liveStacks = 0;
};

} // namespace

TEST_F(ScriptContext, FindsTheNameThenTheNameWithPvmWithoutRegardToCase)
{
    // The number f returns tells which file was picked: 1 from the plain name, 2 from the one with
    // the extension. In "both" the two files exist and 1 is expected, so the name as asked wins
    // over the name with ".pvm" added. In "asked" the request already ends in ".PVM" and matches
    // "Shell.pvm" by ignoring case.
    const struct {
        const char* folder;
        const char* plain;  // the file named as asked, without ".pvm"
        const char* withExtension;
        const char* request;
        int32_t expected;   // 0: no module
    } cases[] = {
        {"both", "shell", "shell.pvm", "both\\Shell", 1},
        {"extension", nullptr, "shell.pvm", "EXTENSION\\SHELL", 2},
        {"asked", nullptr, "Shell.pvm", "asked\\shell.PVM", 2},
        {"none", nullptr, nullptr, "none\\Shell", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        tree.makeFolder(c.folder);
        if (c.plain)
            write(std::string(c.folder) + "/" + c.plain, modulesample::returns(1));
        if (c.withExtension)
            write(std::string(c.folder) + "/" + c.withExtension, modulesample::returns(2));
        PModule* module = script.loadModule(c.request);
        EXPECT_EQ(module != nullptr, c.expected != 0);
        if (module) {
            EXPECT_EQ(f(), c.expected);
        }
        // Without this the f of one case would still be in the table for the next.
        script.unloadModules();
    }
    EXPECT_EQ(log(), "") << "a missing module is no failure to report";
}

TEST_F(ScriptContext, NamesFromDataStayBelowTheSearchRoots)
{
    write("inside.pvm", modulesample::returns(1));
    // This path names a file that exists, so a null result means that the name was refused, not
    // that nothing was found. The other prefixes lead to "inside" as well, which would load if a
    // prefix were merely stripped.
    const std::string absolute = tree.enginePath("inside.pvm");
    for (const char* name : {"..\\inside", "\\inside", "C:\\inside", absolute.c_str(), ""})
        EXPECT_EQ(script.loadModule(name), nullptr) << name;
    EXPECT_EQ(script.loadModule(nullptr), nullptr);
    EXPECT_EQ(log(), "");
    // The plain name loads, which shows that the file itself was never the reason for the nulls
    // above.
    EXPECT_NE(script.loadModule("inside"), nullptr);
}

TEST_F(ScriptContext, ALinkFailurePrintsItsErrorsThenReportsOnceAndGivesNull)
{
    write("Broken.pvm", missingExterns());
    EXPECT_EQ(script.loadModule("Broken"), nullptr);
    EXPECT_EQ(script.moduleCount(), 0);
    const std::string& text = log();
    // One line for each missing extern.
    EXPECT_EQ(count(text, "[out]Error: "), 2) << text;
    EXPECT_NE(text.find("gMissingA"), std::string::npos) << text;
    EXPECT_NE(text.find("gMissingB"), std::string::npos) << text;
    ASSERT_EQ(reports(), 1) << text;
    const size_t report = text.find("[report]");
    EXPECT_GT(report, text.rfind("[out]Error: ")) << "the report comes after the linker's lines";
    // The search starts at the report, so a match in the linker's earlier lines cannot satisfy it.
    EXPECT_NE(text.find("Unable to load module: Broken\n", report), std::string::npos) << text;
    EXPECT_NE(text.find("parser\\PScript", report), std::string::npos) << text;
}

TEST_F(ScriptContext, MalformedFilesAreReportedLikeFailedLinks)
{
    const moduletest::Bytes good = modulesample::sumLoop().bytes;
    moduletest::Bytes sizeBeyondFile = good;
    // Offset 112 holds the size that the header states. Here it claims 4096 bytes more than the
    // file has, while the rest of the module stays intact.
    moduletest::put32(sizeBeyondFile, 112, uint32_t(good.size() + 4096));
    const struct {
        const char* name;
        moduletest::Bytes bytes;
    } cases[] = {
        {"Truncated", moduletest::Bytes(good.begin(), good.begin() + long(good.size() / 2))},
        {"HeaderOnly", moduletest::Bytes(good.begin(), good.begin() + 60)},
        {"NoTag", moduletest::Bytes(good.size(), 0x41)},
        {"Empty", {}},
        {"SizeBeyondFile", sizeBeyondFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log gathers text over the whole test, so it is emptied for each case; otherwise the
        // count of one report would hold for the first case only.
        log().clear();
        write(std::string(c.name) + ".pvm", c.bytes);
        EXPECT_EQ(script.loadModule(c.name), nullptr);
        EXPECT_EQ(reports(), 1) << log();
        EXPECT_NE(log().find(std::string("Unable to load module: ") + c.name), std::string::npos) << log();
    }
    EXPECT_EQ(script.moduleCount(), 0);
}

TEST_F(ScriptContext, TheInitialiserRunsAtLoadAndTheFirstModuleNamesTheScript)
{
    EXPECT_STREQ(script.name(), "<unnamed>");
    // A name set by hand does not survive the first load: "<World>" becomes "Init". The second
    // load then leaves the name alone.
    script.setName("<World>");
    write("Init.pvm", initialises(5));
    write("Other.pvm", modulesample::returns(1));
    ASSERT_NE(script.loadModule("Init"), nullptr);
    EXPECT_STREQ(script.name(), "Init");
    auto* global = dynamic_cast<PVarSymbol*>(script.table().find("gInit"));
    ASSERT_NE(global, nullptr);
    // Nothing in the test calls the initialiser, so a 5 here means that loadModule ran it.
    EXPECT_EQ(*global->getValue()->intValue(), 5);
    ASSERT_NE(script.loadModule("Other"), nullptr);
    EXPECT_STREQ(script.name(), "Init") << "later modules do not rename the script";
    EXPECT_EQ(script.moduleCount(), 2);
    EXPECT_FALSE(script.context().hasStack()) << "the initialiser's stack is back in its pool";
}

TEST_F(ScriptContext, AnInitialiserThatYieldsFailsTheLoad)
{
    // Loading has to run the initialiser to its end. One that stops at a yield is treated like a
    // failed link: null, no module kept and one report.
    write("Yields.pvm", yieldsInItsInitialiser());
    EXPECT_EQ(script.loadModule("Yields"), nullptr);
    EXPECT_EQ(script.moduleCount(), 0);
    EXPECT_EQ(reports(), 1);
    EXPECT_NE(log().find("Unable to load module: Yields\n"), std::string::npos) << log();
    // The half-run initialiser must leave no trace in the context: no stack, no frame and no
    // instruction to resume from.
    EXPECT_FALSE(script.context().hasStack());
    EXPECT_EQ(script.context().frameDepth(), 0);
    EXPECT_EQ(script.context().instructionPointer(), nullptr);
    // The module is gone: its function is left without an entry.
    PFuncSymbol* function = script.findFunction("f");
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->entry(), nullptr);
    // The symbol outlives its module, so its entry has to be cleared; a call then gives 0 instead
    // of the 3 that f would have returned.
    EXPECT_EQ(f(), 0);
}

TEST_F(ScriptContext, LoadingAModuleTwiceLinksItTwiceAndTheSecondCopyRuns)
{
    write("Five.pvm", modulesample::returns(5));
    PModule* first = script.loadModule("Five");
    PModule* second = script.loadModule("Five");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(script.moduleCount(), 2);
    // Both copies return 5, so the value cannot tell them apart. Asking which module owns the
    // entry shows that the second link redirected f.
    EXPECT_TRUE(second->owns(script.findFunction("f")->entry()));
    EXPECT_EQ(f(), 5);
}

TEST_F(ScriptContext, AfterUnloadingALoadRegistersTheBuiltInsAgain)
{
    write("Five.pvm", modulesample::returns(5));
    ASSERT_NE(script.loadModule("Five"), nullptr);
    EXPECT_NE(script.table().find("print"), nullptr);
    script.unloadModules();
    EXPECT_EQ(script.moduleCount(), 0);
    // Unloading empties the whole table, the built-in type "int" included, and not just the
    // module's own symbols.
    EXPECT_FALSE(script.table().isLinked());
    EXPECT_EQ(script.table().find("int"), nullptr);
    EXPECT_EQ(script.findFunction("f"), nullptr);

    ASSERT_NE(script.loadModule("Five"), nullptr);
    // The next load has to put the built-ins back before the module can link against them, so this
    // covers the path from an emptied table to a working call.
    EXPECT_TRUE(script.table().isLinked());
    EXPECT_NE(script.table().find("print"), nullptr);
    EXPECT_NE(dynamic_cast<PTypeSymbol*>(script.table().find("int")), nullptr);
    EXPECT_EQ(f(), 5);
}

TEST_F(ScriptContext, UnloadingWhileAFunctionIsSuspendedLeavesItsFramesFirst)
{
    write("Chain.pvm", modulesample::yieldChain());
    ASSERT_NE(script.loadModule("Chain"), nullptr);
    PYieldResult runner;
    PVMContext& context = script.context();
    // The call is pushed and run by hand so that the test gets control back at the yield, with the
    // frames still in place.
    context.pushFunctionCall(script.findFunction("outer"), &runner, 0);
    ASSERT_EQ(context.run(), PVMContext::kYielded);
    // Two frames are waiting: that of outer and that of the call it made.
    EXPECT_EQ(context.frameDepth(), 2);
    script.unloadModules();
    EXPECT_EQ(context.frameDepth(), 0);
    EXPECT_FALSE(context.hasStack());
}

// The module cache

TEST_F(ScriptContext, TheProgramsCacheKeepsNoImage)
{
    write("Five.pvm", modulesample::returns(5));
    // The result is false for a file that exists, in either case, as well as for a missing one.
    // False therefore means that no image was kept, not that the file is absent.
    EXPECT_FALSE(gPModuleCache.preload("Five.pvm"));
    EXPECT_FALSE(gPModuleCache.preload("FIVE.PVM"));
    EXPECT_FALSE(gPModuleCache.preload("Missing.pvm"));

    const moduletest::Bytes six = modulesample::returns(6).bytes;
    // The file is overwritten after the preloads. Had they kept the old image, open would return
    // the module that gives 5.
    write("Five.pvm", six);
    uint32_t size = 0;
    const uint8_t* image = gPModuleCache.open("five.pvm", &size);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(moduletest::Bytes(image, image + size), six) << "the file is read again";
    gPModuleCache.release(image);
    EXPECT_EQ(gPModuleCache.open("Missing.pvm", &size), nullptr);
    ASSERT_NE(script.loadModule("Five"), nullptr);
    EXPECT_EQ(f(), 6);
}

TEST_F(ScriptContext, ACacheWithABudgetKeepsImagesAndFreesTheLeastRecentlyUsed)
{
    const moduletest::Bytes a = modulesample::returns(1).bytes;
    const moduletest::Bytes b = modulesample::returns(2).bytes;
    const moduletest::Bytes c = modulesample::returns(3).bytes;
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), c.size());
    write("a.pvm", a);
    write("b.pvm", b);
    write("c.pvm", c);
    // The budget holds exactly two images, which is why the sizes are first checked to be equal.
    // After a and b it is full, opening a makes b the older one, and c then takes the place of b.
    PModuleCache cache(int64_t(a.size() * 2));
    ASSERT_TRUE(cache.preload("a.pvm"));
    ASSERT_TRUE(cache.preload("B.PVM"));
    EXPECT_TRUE(cache.preload("b.pvm")) << "already kept";
    uint32_t size = 0;
    const uint8_t* keptA = cache.open("A.pvm", &size);  // a is now used after b
    ASSERT_NE(keptA, nullptr);
    EXPECT_EQ(moduletest::Bytes(keptA, keptA + size), a);
    ASSERT_TRUE(cache.preload("c.pvm"));

    // With the files gone, an open can succeed only from memory, so the results below show which
    // images were kept.
    tree.remove("a.pvm");
    tree.remove("b.pvm");
    tree.remove("c.pvm");
    // The same pointer comes back, so the kept image was neither copied nor moved when c came in.
    EXPECT_EQ(cache.open("a.pvm", &size), keptA) << "kept images outlive their files";
    cache.release(keptA);
    const uint8_t* keptC = cache.open("C.pvm", &size);
    ASSERT_NE(keptC, nullptr);
    EXPECT_EQ(moduletest::Bytes(keptC, keptC + size), c);
    EXPECT_EQ(cache.open("b.pvm", &size), nullptr) << "b was the least recently used";
}

TEST_F(ScriptContext, ACacheKeepsOnlyImagesWhoseHeaderStatesTheirSize)
{
    const moduletest::Bytes good = modulesample::returns(1).bytes;
    moduletest::Bytes statesMore = good;
    // One byte more than the file has: enough for preload to refuse the image, though open still
    // hands out the bytes.
    moduletest::put32(statesMore, 112, uint32_t(good.size() + 1));
    moduletest::Bytes statesTooLittle = good;
    // The 32-bit size field at 112 ends at 116, so a stated size of 115 would end inside the field
    // itself.
    moduletest::put32(statesTooLittle, 112, 115);
    // The start of the file is unchanged, but at 100 bytes it stops short of the size field.
    const moduletest::Bytes shortWithTag(good.begin(), good.begin() + 100);
    const moduletest::Bytes noTag(good.size(), 0);
    write("more.pvm", statesMore);
    write("little.pvm", statesTooLittle);
    write("short.pvm", shortWithTag);
    write("notag.pvm", noTag);
    // A budget of 1 MiB leaves ample room, so a refusal comes from the header and not from lack of
    // space.
    PModuleCache cache(1 << 20);
    uint32_t size = 0;

    EXPECT_FALSE(cache.preload("more.pvm"));
    const uint8_t* image = cache.open("more.pvm", &size);
    ASSERT_NE(image, nullptr) << "read from the open-file slot";
    EXPECT_EQ(size, good.size());
    cache.release(image);

    // These fail harder than the case above: they are not kept, and open gives no image either.
    for (const char* name : {"little.pvm", "short.pvm", "notag.pvm"}) {
        EXPECT_FALSE(cache.preload(name)) << name;
        EXPECT_EQ(cache.open(name, &size), nullptr) << name;
    }
}
