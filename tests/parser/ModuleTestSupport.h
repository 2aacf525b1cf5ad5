// Helpers of the module tests: a table with the language's types, linking with the
// messages kept, and the module listing in failure output.
#pragma once

#include "parser/PModule.h"
#include "parser/PVMContext.h"
#include "parser/PVMFramePool.h"
#include "parser/PVMStackPool.h"
#include "parser/PSymbolTable.h"
#include "tests/support/PVMAssembler.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace moduletest {

using testsupport::PVMAssembler;
using Bytes = std::vector<uint8_t>;

struct ModuleDeleter {
    void operator()(PModule* module) const { destroyModule(module); }
};
using ModulePtr = std::unique_ptr<PModule, ModuleDeleter>;

// A table with the built-ins and the language's types.
class ModuleTable : public PSymbolTable {
public:
    ModuleTable() { linkBuiltIns(); }
    ParserType* type(const char* name) const
    {
        auto* symbol = dynamic_cast<PTypeSymbol*>(find(name));
        return symbol ? symbol->type() : nullptr;
    }
};

struct Linked {
    ModulePtr module;
    std::string output;
    explicit operator bool() const { return module != nullptr; }
};

// Links with the messages kept; the module is destroyed when the link fails.
inline Linked link(PSymbolTable& table, const Bytes& bytes)
{
    scripttest::CaptureAdapter adapter;
    ModulePtr module(new PModule(&table));
    if (!module->link(bytes.data(), bytes.size(), adapter))
        module.reset();
    return {std::move(module), adapter.output};
}

// The listing of a module, for SCOPED_TRACE.
inline std::string listing(const Bytes& bytes)
{
    return "module listing:\n" + testsupport::disassembleModule(bytes);
}

// Lines of a text, each with its newline.
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

// Modules linked into one table and run on one context, with and without the interpreter
// moving the stack at every frame entry (the test parameter); the frames and stacks the
// test made must all be gone at its end.
class LinkedModules : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        PVMContext::setMoveStackAtEveryEntry(GetParam());
        liveFrames = PVMFramePool::liveFrames();
        liveStacks = PVMStackPool::live();
        context.initForScript(&table);
    }
    void TearDown() override
    {
        context.clear();
        modules.clear();
        PVMContext::setMoveStackAtEveryEntry(false);
        EXPECT_EQ(PVMFramePool::liveFrames(), liveFrames);
        EXPECT_EQ(PVMStackPool::live(), liveStacks);
    }

    // Links the module and, with `initialise`, runs its initialiser as a script context
    // runs it. Null, with the link's messages reported, when the link fails.
    PModule* load(const PVMAssembler::Module& file, bool initialise)
    {
        SCOPED_TRACE(listing(file.bytes));
        Linked linked = link(table, file.bytes);
        EXPECT_TRUE(linked) << linked.output;
        if (!linked)
            return nullptr;
        if (initialise) {
            EXPECT_EQ(context.pushCallVarArgs(getModuleEntry(linked.module.get()), nullptr, 0), 2);
            EXPECT_EQ(context.run(), PVMContext::kReturned);
            context.pop();
        }
        modules.push_back(std::move(linked.module));
        return modules.back().get();
    }

    ModuleTable table;
    PVMContext context;
    std::vector<ModulePtr> modules;
    int liveFrames = 0;
    int liveStacks = 0;
};

inline void put32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + size_t(i)) = static_cast<uint8_t>(value >> (8 * i));
}

inline void put16(Bytes& bytes, size_t at, uint16_t value)
{
    bytes.at(at) = static_cast<uint8_t>(value);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

inline uint32_t get32(const Bytes& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(bytes.at(at + size_t(i))) << (8 * i);
    return v;
}

} // namespace moduletest
