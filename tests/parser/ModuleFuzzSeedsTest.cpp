// The fuzz corpus in fuzz/corpus/ModuleLink is written by this test when
// MODULE_FUZZ_SEED_DIR names a folder; every run checks that each seed links, or fails to,
// as it should in a table of the language's types. The corpus of the module cache target
// (fuzz/corpus/ModuleCache) is the same seeds and a few whose size header is wrong,
// written when MODULE_CACHE_FUZZ_SEED_DIR names a folder.
#include "ModuleSamples.h"
#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace moduletest;

namespace {

struct Seed {
    std::string fileName;
    Bytes bytes;
    bool links;
};

Bytes widgetCalls()
{
    PVMAssembler a;
    const auto widgetType = a.nativeType("Widget", 8);
    const auto widget = a.externGlobal("gWidget", widgetType);
    const auto spin = a.memberRef(widgetType, "spin");
    const auto after = a.label();
    const auto f = a.frame({});
    a.enter(f).null().code(after).word(0).global(widget).call(spin).place(after).drop(1).ret();
    return a.finish().bytes;
}

Bytes classEntry()
{
    PVMAssembler a;
    const auto base = a.nativeType("variable");
    const auto intType = a.nativeType("int");
    PVMAssembler::ClassDecl c;
    c.name = "Hero";
    c.baseType = c.nativeBase = base;
    c.data.push_back({"hp", intType, {}});
    c.methods.push_back({"hit", PVMAssembler::kNoType, {intType}});
    c.stateMethods.push_back({"think", PVMAssembler::kNoType, {}});
    c.states = {"Idle", "Run"};
    c.defines = {{true}, {false}};
    a.classType(c);
    modulesample::initialiser(a);
    return a.finish().bytes;
}

Bytes variadicSignature()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    auto signature = PVMAssembler::signature(intType, {intType});
    signature.variadic = a.nativeType("string");
    a.function("log", a.here(), signature);
    modulesample::initialiser(a);
    return a.finish().bytes;
}

// float useBuiltIns () { float r = exists ("gWidget"); print ("gWidget"); return r; }: calls
// of built-in functions through their symbols.
Bytes builtInCalls()
{
    PVMAssembler a;
    const auto floatType = a.nativeType("float");
    const auto exists = a.externFunction("exists");
    const auto print = a.externFunction("print");
    const auto text = a.stringConstant("gWidget");
    const auto entry = a.label();
    a.function("useBuiltIns", entry, PVMAssembler::signature(floatType));
    modulesample::initialiser(a);
    const auto frame = a.frame({floatType});
    a.place(entry).enter(frame);
    const auto afterExists = a.label();
    const auto afterPrint = a.label();
    a.local(frame, 0).code(afterExists).constant(text).word(1).function(exists).callNone().place(afterExists).drop(1);
    a.null().code(afterPrint).constant(text).word(1).function(print).callNone().place(afterPrint).drop(1);
    a.local(frame, 0).returnValue();
    return a.finish().bytes;
}

std::vector<Seed> seeds()
{
    std::vector<Seed> out = {
        {"sum_loop.pvm", modulesample::sumLoop().bytes, true},
        {"fib.pvm", modulesample::fib().bytes, true},
        {"yield_chain.pvm", modulesample::yieldChain().bytes, true},
        {"arrays_strings.pvm", modulesample::arraysAndStrings().bytes, true},
        {"returns_f.pvm", modulesample::returns(5).bytes, true},
        {"calls_f.pvm", modulesample::callsF().bytes, false},
        {"counter_calls.pvm", modulesample::counterCalls().bytes, false},
        {"widget_calls.pvm", widgetCalls(), false},  // links in the fuzz table, which has Widget
        {"class_entry.pvm", classEntry(), true},
        {"script_classes.pvm", modulesample::scriptClasses("variable").bytes, true},
        {"script_classes_widget.pvm", modulesample::scriptClasses("Widget").bytes, false},  // links in the fuzz table
        {"variadic_signature.pvm", variadicSignature(), true},
        {"built_in_calls.pvm", builtInCalls(), true},
    };
    Bytes truncated = modulesample::fib().bytes;
    truncated.resize(100);
    out.push_back({"truncated_header.pvm", truncated, false});
    Bytes badSelector = modulesample::sumLoop().bytes;
    // The initialiser's first instruction after its frame entry becomes a 102 of selector 2.
    const uint32_t code = get32(badSelector, 56);
    const uint8_t symbol[] = {102, 0, 0, 0, 2, 122};
    std::copy(std::begin(symbol), std::end(symbol), badSelector.begin() + code + 8);
    out.push_back({"bad_selector.pvm", badSelector, false});
    Bytes deepBase = classEntry();
    // The class's base type index becomes its own: a base that is no earlier entry.
    const uint32_t types = get32(deepBase, 88);
    put32(deepBase, types + 4 + 8 + 8 + 8 + 0x18, 2);
    out.push_back({"class_base_not_earlier.pvm", deepBase, false});
    return out;
}

void writeSeed(const char* folder, const std::string& fileName, const Bytes& bytes)
{
    std::ofstream out(std::string(folder) + "/" + fileName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << fileName;
}

// Modules whose header states an image size the file does not have (the header word at
// byte 112), and an image with the tag cut off.
std::vector<Seed> cacheSeeds()
{
    std::vector<Seed> out;
    const Bytes good = modulesample::fib().bytes;
    const auto stating = [&](uint32_t size) {
        Bytes bytes = good;
        put32(bytes, 112, size);
        return bytes;
    };
    out.push_back({"states_zero.pvm", stating(0), false});
    out.push_back({"states_header_only.pvm", stating(116), false});
    out.push_back({"states_more_than_file.pvm", stating(static_cast<uint32_t>(good.size()) + 4096), false});
    out.push_back({"states_huge.pvm", stating(0xFFFFFFF0u), false});
    Bytes header(good.begin(), good.begin() + 116);
    out.push_back({"header_only.pvm", header, false});
    Bytes untagged = good;
    untagged[0] ^= 0xFF;
    out.push_back({"untagged.pvm", untagged, false});
    return out;
}

TEST(ModuleFuzzSeeds, LinkAsExpectedAndCanBeWritten)
{
    const char* folder = std::getenv("MODULE_FUZZ_SEED_DIR");
    for (const Seed& seed : seeds()) {
        SCOPED_TRACE(seed.fileName + "\n" + listing(seed.bytes));
        ModuleTable table;
        const Linked linked = link(table, seed.bytes);
        EXPECT_EQ(bool(linked), seed.links) << linked.output;
        if (folder)
            writeSeed(folder, seed.fileName, seed.bytes);
    }
}

TEST(ModuleFuzzSeeds, CacheSeedsFailToLinkAndCanBeWritten)
{
    const char* folder = std::getenv("MODULE_CACHE_FUZZ_SEED_DIR");
    for (const Seed& seed : cacheSeeds()) {
        SCOPED_TRACE(seed.fileName);
        ModuleTable table;
        EXPECT_EQ(bool(link(table, seed.bytes)), seed.links);
    }
    if (!folder)
        return;
    for (const std::vector<Seed>& list : {seeds(), cacheSeeds()})
        for (const Seed& seed : list)
            writeSeed(folder, seed.fileName, seed.bytes);
}

} // namespace
