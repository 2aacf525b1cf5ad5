// Native calls into scripts: methods by index, script functions by name, and objects
// configured from property-book sets.
#include "Framework/PropertyBook.h"
#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PModule.h"
#include "parser/POperator.h"
#include "parser/PPropertyReader.h"
#include "parser/PScript.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMFramePool.h"
#include "parser/PVMStackPool.h"
#include "parser/PYieldResult.h"
#include "parser/PropertyBookInterface.h"
#include "tests/support/PropertyBookWriter.h"
#include "ModuleSamples.h"
#include "ScriptContextSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using scriptcontext::PVMAssembler;
using testsupport::PropertyBookWriter;

namespace {

// One call a probe saw: the method and its arguments' numbers.
struct Call {
    int method;
    std::vector<float> values;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& call)
{
    out << "{" << call.method << ":";
    for (float v : call.values)
        out << " " << v;
    return out << "}";
}

float numberOf(PVariable* value)
{
    if (!value)
        return -1000.0f;
    if (const float* f = value->floatValue())
        return *f;
    if (const int32_t* i = value->intValue())
        return float(*i);
    if (const PStringBuffer* text = value->textValue())
        return float(std::string(text->text()).size());
    return -2000.0f;
}

// Records every call of a method of its table with its arguments.
void record(std::vector<Call>& calls, int index, PVMContext& context, int32_t result)
{
    PVMCallBlock call(context);
    Call seen{index, {}};
    for (int i = 0; i < call.count(); ++i)
        seen.values.push_back(numberOf(call.arg(i)));
    calls.push_back(seen);
    call.setResultInt(result);
    call.finish();
}

// A value of a type much larger than the 32 bytes a temporary was once given: it takes a
// float entry into its last field.
template <size_t kPadding>
class Wide final : public PVariable {
public:
    ParserType* getScriptType() const override;
    void setFromProperty(const PropertyEntry* entry, PVMContext&) override
    {
        const PPropertyReader* reader = pvPropertyReader();
        if (entry && reader && reader->type(*entry) == PPropertyReader::kFloat)
            last = reader->floatValue(*entry);
    }
    float* floatValue() override { return &last; }

    unsigned char padding[kPadding] = {};
    float last = 0.0f;
};

template <size_t kPadding>
class TypeWide final : public TypePBinding<Wide<kPadding>> {
public:
    using TypePBinding<Wide<kPadding>>::TypePBinding;
};
TypeWide<200> gTypeWide{"Wide", &gTypePVariable, {}, 8};
TypeWide<4000> gTypeHuge{"Huge", &gTypePVariable, {}, 8};
template <>
ParserType* Wide<200>::getScriptType() const
{
    return &gTypeWide;
}
template <>
ParserType* Wide<4000>::getScriptType() const
{
    return &gTypeHuge;
}

// The member of a probe: a setter of its own.
class Part final : public PVariable {
public:
    enum Method : int32_t { kSpeed = PMethodIndex::kBindingBase, kMethodEnd };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        if (index != kSpeed) {
            PVariable::callMethod(index, context);
            return;
        }
        record(calls, index, context, 0);
    }
    std::vector<Call> calls;
};

ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};
ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
ParserType* const kThreeFloats[] = {&gTypePFloat, &gTypePFloat, &gTypePFloat, &gTypeInvalid};
ParserType* const kFloatThenMore[] = {&gTypePFloat, kPVariadicArgs, &gTypePFloat};
ParserType* const kOnlyMore[] = {kPVariadicArgs, &gTypePFloat};
ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
ParserType* const kWideArgument[] = {&gTypeWide, &gTypeInvalid};
ParserType* const kHugeArgument[] = {&gTypeHuge, &gTypeInvalid};

constexpr PMethodDescriptor method(int32_t index, ParserType* result, ParserType* const* arguments = nullptr)
{
    return PMethodDescriptor{index, 0, result, arguments, nullptr};
}

const PMethodEntry kPartMethods[] = {{"speed", method(Part::kSpeed, &gTypeInvalid, kFloat)}};
class TypePart final : public TypePBinding<Part> {
public:
    using TypePBinding::TypePBinding;
};
TypePart gTypePart{"Part", &gTypePVariable, kPartMethods, 8};
ParserType* Part::getScriptType() const
{
    return &gTypePart;
}

class Probe final : public PVariable {
public:
    enum Method : int32_t {
        kSpeed = PMethodIndex::kBindingBase,  // float
        kPlace,                               // float, float, float
        kCount,                               // int
        kLabel,                               // string
        kReset,                               // no arguments
        kMeasure,                             // float, gives an int
        kSpread,                              // float, then any number of floats
        kSpreadOnly,                          // any number of floats
        kWide,                                // Wide
        kHuge,                                // Huge
        kAdd,                                 // int, int; gives their sum
        kInner,                               // accessor of the Part member
        kMethodEnd
    };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        if (index == kInner) {
            context.push(&inner);
            return;
        }
        if (index < kSpeed || index >= kMethodEnd) {
            PVariable::callMethod(index, context);
            return;
        }
        PVMCallBlock call(context);
        int32_t result = 99;
        if (index == kAdd) {
            result = 0;
            for (int i = 0; i < call.count(); ++i)
                result += call.argInt(i) ? *call.argInt(i) : 0;
        }
        record(calls, index, context, result);
    }
    std::vector<Call> calls;
    Part inner;
};

const PMethodEntry kProbeMethods[] = {
    {"speed", method(Probe::kSpeed, &gTypeInvalid, kFloat)},
    {"place", method(Probe::kPlace, &gTypeInvalid, kThreeFloats)},
    {"count", method(Probe::kCount, &gTypeInvalid, kInt)},
    {"label", method(Probe::kLabel, &gTypeInvalid, kText)},
    {"reset", method(Probe::kReset, &gTypeInvalid)},
    {"measure", method(Probe::kMeasure, &gTypePInt, kFloat)},
    {"spread", method(Probe::kSpread, &gTypeInvalid, kFloatThenMore)},
    {"spreadOnly", method(Probe::kSpreadOnly, &gTypeInvalid, kOnlyMore)},
    {"wide", method(Probe::kWide, &gTypeInvalid, kWideArgument)},
    {"huge", method(Probe::kHuge, &gTypeInvalid, kHugeArgument)},
    {"add", method(Probe::kAdd, &gTypePInt, kIntInt)},
    {"inner", {Probe::kInner, PMethodDescriptor::kAccessor, &gTypePart, nullptr, nullptr}},
};
class TypeProbe final : public TypePBinding<Probe> {
public:
    using TypePBinding::TypePBinding;
};
TypeProbe gTypeProbe{"Probe", &gTypePVariable, kProbeMethods, 8};
ParserType* Probe::getScriptType() const
{
    return &gTypeProbe;
}

using Set = PropertyBookWriter::Set;

// Tags the set's last entry.
Set& tagLast(Set& set, const char* tag)
{
    set.entries.back().tagged = true;
    set.entries.back().tag = tag;
    return set;
}

Set& addFloats(Set& set, const char* tag, std::initializer_list<float> values)
{
    Set& inner = set.addSet(std::string("of ") + tag);
    tagLast(set, tag);
    inner.keepOrder = true;
    for (float v : values) {
        PropertyBookWriter::Entry e;
        e.type = PropertyBookWriter::kFloat;
        e.real = v;
        inner.add(e);
    }
    return set;
}

// A book of one top-level set per case, and the reader of book entries installed.
class PropertySets : public ::testing::Test {
protected:
    void build()
    {
        image = writer.build();
        PropertyBookTables tables;
        ASSERT_TRUE(PropertyBook::locateTables(image.data(), uint32_t(image.size()), tables));
        book.reset(PropertyBook::constructInPlace(image.data(), uint32_t(image.size()), 0, tables));
        ASSERT_NE(book, nullptr);
        book->unlinkDynamic();
        installPropertyBookEntryReader();
    }
    Set& addCase(const std::string& name)
    {
        Set& set = writer.addSet(name);
        set.keepOrder = true;
        return set;
    }
    const PropertyEntry* entry(const char* name) const
    {
        const PropertySet* set = book->findSet(name);
        return set ? set->getNamingEntry() : nullptr;
    }
    void TearDown() override
    {
        EXPECT_EQ(PVMFramePool::liveFrames(), liveFrames);
        EXPECT_EQ(PVMStackPool::live(), liveStacks);
    }

    PropertyBookWriter writer;
    testsupport::Bytes image;
    std::unique_ptr<PropertyBook> book;
    PScript script;
    int liveFrames = PVMFramePool::liveFrames();
    int liveStacks = PVMStackPool::live();
};

} // namespace

TEST_F(PropertySets, EachTaggedEntryGoesToTheSetterItsTagNames)
{
    const struct {
        const char* name;
        void (*make)(Set&);
        std::vector<Call> expected;
    } cases[] = {
        {"float", [](Set& s) { tagLast(s.addFloat("n", 2.5f), "speed"); }, {{Probe::kSpeed, {2.5f}}}},
        {"three", [](Set& s) { addFloats(s, "place", {1, 2, 3}); }, {{Probe::kPlace, {1, 2, 3}}}},
        {"four", [](Set& s) { addFloats(s, "place", {1, 2, 3, 4}); }, {{Probe::kPlace, {1, 2, 3}}}},
        {"two", [](Set& s) { addFloats(s, "place", {1, 2}); }, {{Probe::kPlace, {1, 2}}}},
        {"int", [](Set& s) { tagLast(s.addInt("n", 4), "count"); }, {{Probe::kCount, {4}}}},
        // A temporary takes only its own kind of entry; the setter gets its default value.
        {"intFromFloat", [](Set& s) { tagLast(s.addFloat("n", 4.5f), "count"); }, {{Probe::kCount, {0}}}},
        {"string", [](Set& s) { tagLast(s.addString("n", "lamp"), "label"); }, {{Probe::kLabel, {4}}}},
        {"digit", [](Set& s) { tagLast(s.addFloat("n", 2.5f), "9speed"); }, {}},
        {"untagged", [](Set& s) { s.addFloat("speed", 2.5f); }, {}},
        {"unknown", [](Set& s) { tagLast(s.addFloat("n", 2.5f), "velocity"); }, {}},
        {"noArguments", [](Set& s) { tagLast(s.addFloat("n", 1), "reset"); addFloats(s, "reset", {1}); }, {}},
        {"withResult", [](Set& s) { tagLast(s.addFloat("n", 1.5f), "measure"); }, {{Probe::kMeasure, {1.5f}}}},
        {"variadic", [](Set& s) { addFloats(s, "spread", {1, 2, 3}); tagLast(s.addFloat("n", 5), "spread"); },
         {{Probe::kSpread, {1}}, {Probe::kSpread, {5}}}},
        {"onlyVariadic", [](Set& s) { addFloats(s, "spreadOnly", {1, 2}); tagLast(s.addFloat("n", 5), "spreadOnly"); },
         {}},
        {"wide", [](Set& s) { tagLast(s.addFloat("n", 7), "wide"); }, {{Probe::kWide, {7}}}},
        {"huge", [](Set& s) { tagLast(s.addFloat("n", 8), "huge"); }, {{Probe::kHuge, {8}}}},
        {"inOrder",
         [](Set& s) {
             tagLast(s.addFloat("n", 1), "speed");
             tagLast(s.addFloat("n", 2), "9speed");
             addFloats(s, "place", {4, 5, 6});
             tagLast(s.addFloat("n", 3), "speed");
         },
         {{Probe::kSpeed, {1}}, {Probe::kPlace, {4, 5, 6}}, {Probe::kSpeed, {3}}}},
    };
    for (const auto& c : cases)
        c.make(addCase(c.name));
    build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        script.applyPropertySet(entry(c.name), probe);
        EXPECT_EQ(probe.calls, c.expected);
        EXPECT_FALSE(script.context().hasStack());
    }
}

TEST_F(PropertySets, AMemberAccessorPassesTheEntryToTheMember)
{
    Set& set = addCase("member");
    Set& inner = set.addSet("m");
    tagLast(set, "inner");
    tagLast(inner.addFloat("n", 4), "speed");
    tagLast(addCase("value").addFloat("n", 4), "inner");
    build();

    Probe probe;
    script.applyPropertySet(entry("member"), probe);
    EXPECT_TRUE(probe.calls.empty());
    EXPECT_EQ(probe.inner.calls, (std::vector<Call>{{Part::kSpeed, {4}}}));

    Probe other;
    script.applyPropertySet(entry("value"), other);
    EXPECT_TRUE(other.calls.empty());
    EXPECT_TRUE(other.inner.calls.empty()) << "a member takes only what its setFromProperty takes";
}

TEST_F(PropertySets, OnlyANestedSetIsApplied)
{
    tagLast(addCase("set").addFloat("n", 2.5f), "speed");
    build();
    const PropertyEntry* value = book->findSet("set")->getEntry(0);
    ASSERT_NE(value, nullptr);
    Probe probe;
    script.applyPropertySet(value, probe);
    script.applyPropertySet(nullptr, probe);
    EXPECT_TRUE(probe.calls.empty());
}

TEST_F(PropertySets, SetterResultsAreDroppedAndTheStackIsLeftAsItWas)
{
    Set& set = addCase("calls");
    tagLast(set.addFloat("n", 1.5f), "measure");
    addFloats(set, "add", {1, 2});
    build();
    // A value on the stack below the calls, as a running script's would be.
    PVMContext context;
    PInt below(-1);
    context.push(&below);
    Probe probe;
    probe.setFromProperty(entry("calls"), context);
    context.callWithPropertySet(book->findSet("calls")->getEntry(1), Probe::kAdd, kIntInt, probe);
    EXPECT_EQ(probe.calls.size(), 3u);
    EXPECT_EQ(below.value, -1);
    EXPECT_EQ(context.top(), 0);
    EXPECT_EQ(context.pop(), &below);
}

TEST_F(PropertySets, ConstructFromPropertySetBuildsTheTypeItsTagNames)
{
    const struct {
        const char* tag;  // null: an untagged entry
        bool built;
    } cases[] = {{"Probe", true},    {"~Probe", true},   {"?Probe", true}, {"~~Probe", false},
                 {"?~Probe", false}, {"Nothing", false}, {"print", false}, {"Probe2", false},
                 {nullptr, false}};
    Set& set = addCase("construct");
    for (const auto& c : cases) {
        set.addInt("Probe", 1);
        if (c.tag)
            tagLast(set, c.tag);
    }
    build();
    script.table().linkBuiltIns();
    script.table().addType(&gTypeProbe);

    alignas(std::max_align_t) unsigned char memory[sizeof(Probe)];
    const PropertySet* entries = book->findSet("construct");
    ASSERT_NE(entries, nullptr);
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag ? c.tag : "untagged");
        const PropertyEntry* e = entries->getEntry(i++);
        ASSERT_NE(e, nullptr);
        PVariable* built = script.constructFromPropertySet(e, memory, sizeof memory);
        EXPECT_EQ(built != nullptr, c.built);
        if (built) {
            EXPECT_EQ(built->getScriptType(), &gTypeProbe);
            EXPECT_EQ(static_cast<void*>(built), static_cast<void*>(memory));
            built->~PVariable();
        }
    }
    EXPECT_EQ(script.constructFromPropertySet(entries->getEntry(0), memory, sizeof memory - 1), nullptr)
        << "an instance that does not fit is not built";
    EXPECT_EQ(script.constructFromPropertySet(nullptr, memory, sizeof memory), nullptr);
}
