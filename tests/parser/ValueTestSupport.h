// Helpers of the value-type tests: a context that runs calls and checks that each left its
// result slot on top, and property entries made up in memory with a reader for them.
#pragma once

#include "parser/PPropertyReader.h"
#include "parser/PInt.h"
#include "parser/PVMContext.h"
#include "parser/PVariable.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace valuetest {

// A context with one guard slot below every call block.
class Calls {
public:
    Calls() { context.push(&guard); }

    // Calls the object's method and checks that the top index is the result slot after.
    void run(PVariable& object, int index, PVariable* result, std::initializer_list<PVariable*> arguments)
    {
        const int resultSlot = context.top() + 1;
        scripttest::call(object, index, context, result, arguments);
        EXPECT_EQ(context.top(), resultSlot) << "method " << index;
        context.popTo(0);
    }

    PVMContext context;
    PInt guard{-99};
};

// A property entry as the tests make it: a type and one value of that type.
struct FakeEntry {
    int type = PPropertyReader::kInt;
    int32_t i = 0;
    float f = 0.0f;
    const char* text = nullptr;
    std::vector<const FakeEntry*> entries;  // nested set
    std::vector<float> floats;               // point entry: 4, or 16 for a matrix
};

inline const PropertyEntry* asEntry(const FakeEntry& entry)
{
    return reinterpret_cast<const PropertyEntry*>(&entry);
}

class FakeReader final : public PPropertyReader {
public:
    int type(const PropertyEntry& entry) const override { return fake(entry).type; }
    int32_t intValue(const PropertyEntry& entry) const override { return fake(entry).i; }
    float floatValue(const PropertyEntry& entry) const override { return fake(entry).f; }
    const char* text(const PropertyEntry& entry) const override { return fake(entry).text; }
    bool pointValues(const PropertyEntry& entry, std::span<float> out) const override
    {
        const FakeEntry& e = fake(entry);
        if (e.type < 3 || e.type > 12 || out.size() > e.floats.size())
            return false;
        std::copy_n(e.floats.begin(), out.size(), out.begin());
        return true;
    }
    int setCount(const PropertyEntry& entry) const override { return static_cast<int>(fake(entry).entries.size()); }
    const PropertyEntry* setEntry(const PropertyEntry& entry, int index) const override
    {
        const auto& entries = fake(entry).entries;
        return index >= 0 && index < static_cast<int>(entries.size()) ? asEntry(*entries[static_cast<size_t>(index)])
                                                                      : nullptr;
    }

private:
    static const FakeEntry& fake(const PropertyEntry& entry) { return reinterpret_cast<const FakeEntry&>(entry); }
};

// Installs a FakeReader for the lifetime of the object.
class ReaderScope {
public:
    ReaderScope() { pvSetPropertyReader(&reader_); }
    ~ReaderScope() { pvSetPropertyReader(nullptr); }
    ReaderScope(const ReaderScope&) = delete;
    ReaderScope& operator=(const ReaderScope&) = delete;

private:
    FakeReader reader_;
};

// The toString text of a value.
inline std::string textOf(PVariable& value, int size = 256)
{
    std::vector<char> buffer(static_cast<size_t>(size));
    value.toString(buffer.data(), size);
    return buffer.data();
}

} // namespace valuetest
