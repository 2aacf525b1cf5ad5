// Native calls into scripts: methods by index, script functions by name, and objects
// configured from property-book sets.
#include "Framework/PropertyBook.h"
#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PModule.h"
#include "parser/PPoint3.h"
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
    // The method's index, as passed to callMethod.
    int method;
    // The arguments in passing order, each turned into one float by numberOf, so that a single
    // comparison covers floats, ints and texts.
    std::vector<float> values;
    bool operator==(const Call&) const = default;
};

// Lets a failed comparison of calls print readable values: the method's index, a colon, then each
// argument after a space.
std::ostream& operator<<(std::ostream& out, const Call& call)
{
    out << "{" << call.method << ":";
    for (float v : call.values)
        out << " " << v;
    return out << "}";
}

// Reduces an argument to one float for comparison. Float storage is tried first, then int, then
// text, which counts as its length: "lamp" becomes 4. A null argument gives -1000 and a value with
// none of the three gives -2000, so neither passes for a default value of 0.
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
    // The block gives access to the arguments of the call now being made on the context. They are
    // copied out as numbers before finish, so the record does not depend on the argument objects,
    // which may be temporaries.
    PVMCallBlock call(context);
    Call seen{index, {}};
    for (int i = 0; i < call.count(); ++i)
        seen.values.push_back(numberOf(call.arg(i)));
    calls.push_back(seen);
    // The result is written for methods declared without one as well. Callers that want no result
    // have to drop it, which the tests check with a value lying below the call.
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
        // The entry is read through the installed reader. With no entry, no reader or an entry of
        // another kind, last keeps its 0, which is the default the setter then sees.
        const PPropertyReader* reader = pvPropertyReader();
        if (entry && reader && reader->type(*entry) == PPropertyReader::kFloat)
            last = reader->floatValue(*entry);
    }
    // Makes the last field visible to numberOf, so a Wide built from the entry 7 is recorded as
    // {7}.
    float* floatValue() override { return &last; }

    // Pushes last at least kPadding bytes into the object, so a write to it goes outside a
    // temporary's room if that room is too small.
    unsigned char padding[kPadding] = {};
    float last = 0.0f;
};

template <size_t kPadding>
class TypeWide final : public TypePBinding<Wide<kPadding>> {
public:
    using TypePBinding<Wide<kPadding>>::TypePBinding;
};
// Two sizes, 200 and 4000 bytes of padding, are bound as separate script types, so that
// temporaries of quite different sizes are made.
TypeWide<200> gTypeWide{"Wide", &gTypePVariable, {}, 8};
TypeWide<4000> gTypeHuge{"Huge", &gTypePVariable, {}, 8};
// Each size has to name its own type object, and the template has no general body for this method.
// A further size needs both a type object and a specialisation.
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
    // A binding's own indices start at kBindingBase. Lower ones belong to PVariable, which is why
    // callMethod passes on what it does not know.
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
    // Calls made on the member itself. They are kept apart from the probe's, so a test can tell
    // which of the two objects was reached.
    std::vector<Call> calls;
};

// Argument lists in the form the descriptors take. A fixed list ends with gTypeInvalid; a variadic
// one has kPVariadicArgs followed by the type of the further arguments, and no gTypeInvalid after
// it.
ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};
ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
ParserType* const kThreeFloats[] = {&gTypePFloat, &gTypePFloat, &gTypePFloat, &gTypeInvalid};
ParserType* const kFloatThenMore[] = {&gTypePFloat, kPVariadicArgs, &gTypePFloat};
ParserType* const kOnlyMore[] = {kPVariadicArgs, &gTypePFloat};
ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
ParserType* const kWideArgument[] = {&gTypeWide, &gTypeInvalid};
ParserType* const kHugeArgument[] = {&gTypeHuge, &gTypeInvalid};

// Builds the descriptor of an ordinary method, with no flags. gTypeInvalid as the result means
// that the method gives none, and a null argument list means that it takes no arguments.
constexpr PMethodDescriptor method(int32_t index, ParserType* result, ParserType* const* arguments = nullptr)
{
    return PMethodDescriptor{index, 0, result, arguments, nullptr};
}

// The name given here is what an entry's tag is matched against; the index beside it is what
// callMethod then receives.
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

// The object most tests call into. Its methods do no work of their own apart from kAdd: they
// record what arrived, so the tests can compare the whole sequence of calls, with its order and
// arguments.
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
        // The accessor just pushes the member and is not recorded. That is why probe.calls stays
        // empty when an entry is passed on to the Part.
        if (index == kInner) {
            context.push(&inner);
            return;
        }
        if (index < kSpeed || index >= kMethodEnd) {
            PVariable::callMethod(index, context);
            return;
        }
        PVMCallBlock call(context);
        // A result the tests expect nowhere, so it would stand out if a dropped result ended up in
        // a value it should not touch.
        int32_t result = 99;
        // Sums the arguments that have int storage and skips the others. The ints 3 and 4 give 7,
        // and a call with no arguments gives 0.
        if (index == kAdd) {
            result = 0;
            for (int i = 0; i < call.count(); ++i)
                result += call.argInt(i) ? *call.argInt(i) : 0;
        }
        // The block above is used just to read the arguments. Here record opens its own block on
        // the same call, writes the result and finishes the call, so it must not be finished
        // before this.
        record(calls, index, context, result);
    }
    std::vector<Call> calls;
    Part inner;
};

// Ties the tags used in the property sets to the probe's indices and signatures. The entry "inner"
// is the one with the accessor flag, and its result type is that of the member it pushes.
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
    // Works on the entry added last, so it has to follow the add directly, and the set must not be
    // empty. For a nested set this is the entry that names the set in its parent.
    set.entries.back().tagged = true;
    set.entries.back().tag = tag;
    return set;
}

// Adds a nested set of floats whose naming entry carries the tag. The values stand for the
// arguments of one setter call: "place" with {1, 2, 3} becomes one call with three arguments.
Set& addFloats(Set& set, const char* tag, std::initializer_list<float> values)
{
    Set& inner = set.addSet(std::string("of ") + tag);
    tagLast(set, tag);
    // The values are matched to the setter's arguments by position, so they must stay in the order
    // given.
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
    // Turns the sets written so far into a book, so a test adds its cases first and calls this
    // once. The book is constructed inside the bytes of image, which therefore must not be resized
    // or replaced while the book is in use.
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
    // Adds a top-level set that keeps its entries in order. Tests rely on this where they compare
    // a sequence of calls or fetch entries by number.
    Set& addCase(const std::string& name)
    {
        Set& set = writer.addSet(name);
        set.keepOrder = true;
        return set;
    }
    // Gives the entry that names a top-level set, since applying works on entries and not on sets.
    // Null when the book has no set of that name.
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
    // Declared after image so that it is destroyed first, while the bytes it lies in still exist.
    std::unique_ptr<PropertyBook> book;
    PScript script;
    // Taken after script is constructed, as members are initialised in the order they are
    // declared. TearDown compares while script still exists, so what its constructor made is in
    // both counts.
    int liveFrames = PVMFramePool::liveFrames();
    int liveStacks = PVMStackPool::live();
};

} // namespace

// Each case fills one top-level set, applies it to a fresh probe and compares the recorded calls.
// The cases "four" and "two" show the argument count: {1, 2, 3, 4} for "place" passes the first
// three, while {1, 2} passes two and leaves the third out.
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
        // An entry that is only named has its whole name as its tag; one with no name has none.
        {"nameOnly", [](Set& s) { s.addFloat("speed", 2.5f); }, {{Probe::kSpeed, {2.5f}}}},
        {"unnamed", [](Set& s) { s.addFloat("", 2.5f); }, {}},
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
             // A tag starting with a digit names no setter. It stands between good entries to show
             // that a skipped entry does not stop the ones after it: speed 1, place {4, 5, 6} and
             // speed 3 still arrive in that order.
             tagLast(s.addFloat("n", 2), "9speed");
             addFloats(s, "place", {4, 5, 6});
             tagLast(s.addFloat("n", 3), "speed");
         },
         {{Probe::kSpeed, {1}}, {Probe::kPlace, {4, 5, 6}}, {Probe::kSpeed, {3}}}},
    };
    // The sets of all the cases have to be in the writer before build, because the book is made
    // from the image written at that moment.
    for (const auto& c : cases)
        c.make(addCase(c.name));
    build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        script.applyPropertySet(entry(c.name), probe);
        EXPECT_EQ(probe.calls, c.expected);
        // Applying a set on an idle context has to give the stack back, whether or not a setter
        // was called.
        EXPECT_FALSE(script.context().hasStack());
    }
}

TEST_F(PropertySets, AMemberAccessorPassesTheEntryToTheMember)
{
    Set& set = addCase("member");
    Set& inner = set.addSet("m");
    // The tag "inner" selects the accessor, which pushes the Part, and the nested set is then
    // applied to that. Its entry tagged "speed" becomes Part::kSpeed with 4, and the probe records
    // nothing.
    tagLast(set, "inner");
    tagLast(inner.addFloat("n", 4), "speed");
    // Here the entry tagged "inner" is a plain float and not a set. The member is reached but has
    // no use for it, so neither object records a call.
    tagLast(addCase("value").addFloat("n", 4), "inner");
    build();

    Probe probe;
    script.applyPropertySet(entry("member"), probe);
    EXPECT_TRUE(probe.calls.empty());
    EXPECT_EQ(probe.inner.calls, (std::vector<Call>{{Part::kSpeed, {4}}}));

    // Straight on an idle context, too: the context is left idle.
    PVMContext idle;
    Probe direct;
    direct.setFromProperty(entry("member"), idle);
    EXPECT_EQ(direct.inner.calls, (std::vector<Call>{{Part::kSpeed, {4}}}));
    EXPECT_FALSE(idle.hasStack());

    Probe other;
    script.applyPropertySet(entry("value"), other);
    EXPECT_TRUE(other.calls.empty());
    EXPECT_TRUE(other.inner.calls.empty()) << "a member takes only what its setFromProperty takes";
}

TEST_F(PropertySets, OnlyANestedSetIsApplied)
{
    tagLast(addCase("set").addFloat("n", 2.5f), "speed");
    build();
    // The float entry itself, although tagged "speed", is not a set to apply. A null entry is
    // ignored in the same way.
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
    // If a setter's result were written into this value or left above it, the checks below would
    // see a changed -1 or a higher top.
    PInt below(-1);
    context.push(&below);
    Probe probe;
    probe.setFromProperty(entry("calls"), context);
    // Entry 1 is the nested set tagged "add". Calling with it directly makes the third recorded
    // call, after the two that came from applying the whole set.
    context.callWithPropertySet(book->findSet("calls")->getEntry(1), Probe::kAdd, kIntInt, probe);
    EXPECT_EQ(probe.calls.size(), 3u);
    EXPECT_EQ(below.value, -1);
    // The top is the index of the uppermost value, so 0 means that just the value pushed at the
    // start is left.
    EXPECT_EQ(context.top(), 0);
    EXPECT_EQ(context.pop(), &below);
}

// One leading '~' or '?' before the type's name is accepted, but not two. After that the name has
// to match a type exactly: "Probe2" builds nothing, nor does "print".
TEST_F(PropertySets, ConstructFromPropertySetBuildsTheTypeItsTagNames)
{
    const struct {
        const char* tag;  // null: an untagged entry, named by `name`
        bool built;
        const char* name = "Probe";
    } cases[] = {{"Probe", true},    {"~Probe", true},   {"?Probe", true},  {"~~Probe", false},
                 {"?~Probe", false}, {"Nothing", false}, {"print", false},  {"Probe2", false},
                 // A name is a tag for setters, but only a tag names a type.
                 {nullptr, false},   {nullptr, false, "~Probe"},            {nullptr, false, ""}};
    // All the cases share one set. It keeps its order, so entry number i belongs to case number i
    // in the loop below.
    Set& set = addCase("construct");
    for (const auto& c : cases) {
        set.addInt(c.name, 1);
        if (c.tag)
            tagLast(set, c.tag);
    }
    build();
    script.table().linkBuiltIns();
    // The tag is looked up in the script's table, so Probe has to be added there before it can be
    // built by name.
    script.table().addType(&gTypeProbe);

    // Exactly the size of a Probe and aligned for any ordinary type, so that the check with one
    // byte less, further down, is the tightest one that must fail.
    alignas(std::max_align_t) unsigned char memory[sizeof(Probe)];
    const PropertySet* entries = book->findSet("construct");
    ASSERT_NE(entries, nullptr);
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag ? c.tag : (std::string("named ") + c.name).c_str());
        const PropertyEntry* e = entries->getEntry(i++);
        ASSERT_NE(e, nullptr);
        PVariable* built = script.constructFromPropertySet(e, memory, sizeof memory);
        EXPECT_EQ(built != nullptr, c.built);
        if (built) {
            EXPECT_EQ(built->getScriptType(), &gTypeProbe);
            EXPECT_EQ(static_cast<void*>(built), static_cast<void*>(memory));
            // The instance lives in the local buffer, so its destructor is called by hand and
            // nothing is freed. This must happen before the next case builds in the same memory.
            built->~PVariable();
        }
    }
    EXPECT_EQ(script.constructFromPropertySet(entries->getEntry(0), memory, sizeof memory - 1), nullptr)
        << "an instance that does not fit is not built";
    EXPECT_EQ(script.constructFromPropertySet(nullptr, memory, sizeof memory), nullptr);
}

// Calls of script functions and methods on a script context with loaded modules.

namespace {

// float half() { return 0.5; }
PVMAssembler::Module half()
{
    PVMAssembler a;
    const auto floatType = a.nativeType("float");
    const auto constant = a.floatConstant(0.5f);
    const auto entry = a.label();
    a.function("half", entry, PVMAssembler::signature(floatType));
    modulesample::initialiser(a);
    a.place(entry).enter(a.frame({})).constant(constant).returnValue();
    return a.finish();
}

// int g() { yield 3; return 4; }
PVMAssembler::Module yieldsAnInt()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto three = a.intConstant(3);
    const auto four = a.intConstant(4);
    const auto entry = a.label();
    a.function("g", entry, PVMAssembler::signature(intType));
    modulesample::initialiser(a);
    // The 3 is on the stack when the function yields, and the drop removes it should the function
    // be resumed, before the 4 is returned. The calls by name in this file do not resume it, so
    // they see neither number.
    a.place(entry).enter(a.frame({})).constant(three).yield().drop(1).constant(four).returnValue();
    return a.finish();
}

// A native global whose method "call" calls a script function by name on the script's
// context, while the script that called the method is still running there.
class Host final : public PVariable {
public:
    enum Method : int32_t { kCall = PMethodIndex::kBindingBase, kMethodEnd };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        if (index != kCall) {
            PVariable::callMethod(index, context);
            return;
        }
        // The block stays open while the inner call runs on the same context. The outer result is
        // written and the call finished after that, when the inner call's frames are gone.
        PVMCallBlock call(context);
        framesBefore = context.frameDepth();
        // An unknown target gives a null function, and the call then returns 0. Adding 100 below
        // keeps the outcomes apart: 107 for a target returning 7, and 100 for one that yields or
        // is missing.
        const int32_t inner = script->callFunctionInt(script->findFunction(target), 0);
        framesAfter = context.frameDepth();
        call.setResultInt(inner + 100);
        call.finish();
    }
    PScript* script = nullptr;
    const char* target = nullptr;
    // Frame depths just before and after the inner call. They start at -1, which shows if the
    // method was not reached at all.
    int framesBefore = -1;
    int framesAfter = -1;
};

const PMethodEntry kHostMethods[] = {{"call", method(Host::kCall, &gTypePInt)}};
class TypeHost final : public TypePBinding<Host> {
public:
    using TypePBinding::TypePBinding;
};
TypeHost gTypeHost{"Host", &gTypePVariable, kHostMethods, 8};
ParserType* Host::getScriptType() const
{
    return &gTypeHost;
}

// int viaHost() { return gHost.call(); }
PVMAssembler::Module callsTheHost()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto hostType = a.nativeType("Host", 8);
    // The module refers to the host by name and type, so both gHost and the type Host have to be
    // in the script's table before the module is loaded.
    const auto host = a.externGlobal("gHost", hostType);
    const auto call = a.memberRef(hostType, "call");
    const auto entry = a.label();
    a.function("viaHost", entry, PVMAssembler::signature(intType));
    modulesample::initialiser(a);
    const auto frame = a.frame({intType});
    a.place(entry).enter(frame);
    const auto after = a.label();
    // The native call is laid out step by step: local 0 for the result, the label to go on from, a
    // zero word, the object and then the call. The label is placed right behind the call, where
    // the value is returned.
    a.local(frame, 0).code(after).word(0).global(host).call(call).place(after).returnValue();
    return a.finish();
}

// int viaHostThenSeven() { int a = gHost.call(); int b = seven(); return a + b; } with
// seven() called by jump, so that its return goes into the frame that made the native call.
PVMAssembler::Module callsTheHostThenAFunction()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto hostType = a.nativeType("Host", 8);
    const auto host = a.externGlobal("gHost", hostType);
    const auto call = a.memberRef(hostType, "call");
    const auto seven = a.intConstant(7);
    const auto entry = a.label();
    const auto sevenEntry = a.label();
    a.function("viaHostThenSeven", entry, PVMAssembler::signature(intType));
    a.function("seven", sevenEntry, PVMAssembler::signature(intType));
    modulesample::initialiser(a);
    const auto frame = a.frame({intType, intType, intType});
    a.place(entry).enter(frame);
    const auto after = a.label();
    // The result is already in local 0, so what the call left on the stack is dropped before the
    // next call is set up.
    a.local(frame, 0).code(after).word(0).global(host).call(call).place(after).drop(1);
    PVMAssembler::Label back;
    a.local(frame, 1).beginCall(back).endCall(sevenEntry, 0, back).drop(1);
    // Adds locals 0 and 1 into local 2. With a host result of 107 this returns 114, and with 100
    // it returns 107; a damaged caller frame would show as a wrong sum.
    a.local(frame, 2).local(frame, 0).local(frame, 1).op(POperator::kAdd, 6, intType).returnValue();
    a.place(sevenEntry).enter(a.frame({})).constant(seven).returnValue();
    return a.finish();
}

// Writes five small modules to files and loads them into one script before each test, so the tests
// can find their functions by name: f, sum, half, g and outer. TearDown unloads them before it
// checks for frames and stacks left over.
class ScriptCalls : public scriptcontext::ScriptFiles {
protected:
    void SetUp() override
    {
        ScriptFiles::SetUp();
        write("Seven.pvm", modulesample::returns(7));
        write("Sum.pvm", modulesample::sumLoop());
        write("Half.pvm", half());
        write("Yields.pvm", yieldsAnInt());
        write("Chain.pvm", modulesample::yieldChain());
        for (const char* name : {"Seven", "Sum", "Half", "Yields", "Chain"})
            ASSERT_NE(script.loadModule(name), nullptr) << name << log();
    }
    void TearDown() override
    {
        script.unloadModules();
        EXPECT_EQ(PVMFramePool::liveFrames(), liveFrames);
        EXPECT_EQ(PVMStackPool::live(), liveStacks);
        ScriptFiles::TearDown();
    }
    // The state between calls from outside: no stack held, no frame open and no place in the code
    // to go on from.
    void expectIdle()
    {
        EXPECT_FALSE(script.context().hasStack());
        EXPECT_EQ(script.context().frameDepth(), 0);
        EXPECT_EQ(script.context().instructionPointer(), nullptr);
    }

    // Declared before script, so the counts are from before it was constructed. Modules loaded by
    // SetUp must therefore be unloaded before TearDown compares.
    int liveFrames = PVMFramePool::liveFrames();
    int liveStacks = PVMStackPool::live();
    PScript script;
};

} // namespace

TEST_F(ScriptCalls, FindFunctionGivesOnlyModuleFunctionsAndFlagsThem)
{
    PFuncSymbol* f = script.findFunction("f");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->hasFlags(PSymbol::kNativeReferenced));
    // A built-in function, a type name, an unknown name and a known one in the wrong case: none of
    // them counts as a module function.
    for (const char* name : {"print", "int", "missing", "F"})
        EXPECT_EQ(script.findFunction(name), nullptr) << name;
    EXPECT_EQ(script.findFunction(nullptr), nullptr);
}

TEST_F(ScriptCalls, CallFunctionIntOfAFunctionReturningSevenLeavesTheStackInItsPool)
{
    // Counted after the modules are loaded, so the comparison below covers this one call and
    // nothing from SetUp.
    const int pooled = PVMStackPool::live();
    EXPECT_EQ(script.callFunctionInt(script.findFunction("f"), 0), 7);
    expectIdle();
    EXPECT_EQ(PVMStackPool::live(), pooled);
}

TEST_F(ScriptCalls, TheCallFamilyPassesArgumentsAndGivesEachKindOfResult)
{
    PInt five(5);
    EXPECT_EQ(script.callFunctionInt(script.findFunction("sum"), 1, &five), 10);
    // With no argument passed the function's read of it fails the call: the default.
    EXPECT_EQ(script.callFunctionInt(script.findFunction("sum"), 0, &five), 0);
    EXPECT_FLOAT_EQ(script.callFunctionFloat(script.findFunction("half"), 0), 0.5f);
    // Starts at -1 so that the 7 can only have come from the call.
    PInt into(-1);
    script.callFunctionInto(script.findFunction("f"), &into, 0);
    EXPECT_EQ(into.value, 7);
    script.callFunction(script.findFunction("f"), 0);
    expectIdle();
}

TEST_F(ScriptCalls, AFunctionWithoutAnEntryPushesAndRunsNothing)
{
    PFuncSymbol orphan;
    PInt into(-5);
    script.callFunctionInto(&orphan, &into, 0);
    script.callFunctionInto(nullptr, &into, 0);
    // The result object is left alone when nothing runs, while the calls that return a number give
    // 0.
    EXPECT_EQ(into.value, -5);
    EXPECT_EQ(script.callFunctionInt(&orphan, 0), 0);
    EXPECT_EQ(script.callFunctionFloat(nullptr, 0), 0.0f);
    expectIdle();

    // Nor on a context that holds a suspended call.
    PVMContext& context = script.context();
    PYieldResult runner;
    // Leaves a call suspended at its yield, with its frame and stack still held. A call that
    // cannot start must not disturb them, hence the comparison of the top.
    context.pushFunctionCall(script.findFunction("outer"), &runner, 0);
    ASSERT_EQ(context.run(), PVMContext::kYielded);
    const int top = context.top();
    script.callFunction(&orphan, 0);
    EXPECT_EQ(context.top(), top);
    // The suspended call is abandoned here. Its frame and stack would otherwise still be held.
    context.clear();
}

TEST_F(ScriptCalls, AFunctionThatYieldsIsTakenBackAndGivesTheDefault)
{
    EXPECT_EQ(script.callFunctionInt(script.findFunction("g"), 0), 0) << "neither the yielded 3 nor a later 4";
    expectIdle();
    PYieldResult runner;
    // The same with a result object: it keeps what was written up to the yield, a wait time of
    // 0.25, and the return code stays 0.
    script.callFunctionInto(script.findFunction("outer"), &runner, 0);
    expectIdle();
    EXPECT_EQ(runner.returnCode.value, 0) << "the function did not go on after its yield";
    EXPECT_FLOAT_EQ(runner.waitTime.value, 0.25f) << "what the yield wrote into the result stays";
    EXPECT_EQ(script.callFunctionInt(script.findFunction("f"), 0), 7) << "the context is usable again";
}

TEST_F(ScriptCalls, ACallFromANativeMethodNestsOnTheRunningScriptsContext)
{
    Host host;
    host.script = &script;
    // The type and the global have to be known before the two modules that refer to them are
    // loaded.
    script.table().addType(&gTypeHost);
    ASSERT_TRUE(script.table().insert(new PGlobalVarSymbol(&host), "gHost"));
    write("Host.pvm", callsTheHost());
    write("HostThenSeven.pvm", callsTheHostThenAFunction());
    ASSERT_NE(script.loadModule("Host"), nullptr) << log();
    ASSERT_NE(script.loadModule("HostThenSeven"), nullptr) << log();
    const struct {
        const char* caller;
        const char* target;
        int32_t expected;
    } cases[] = {
        {"viaHost", "f", 107},
        {"viaHost", "g", 100},
        {"viaHost", "missing", 100},
        // After the inner call, the caller's own calls return into it as before.
        {"viaHostThenSeven", "f", 114},
        {"viaHostThenSeven", "g", 107},
    };
    // Everything runs twice, the second time with the stack moved at each frame entry, so that a
    // pointer into the old stack kept across the inner call would show.
    for (const bool moveStack : {false, true}) {
        PVMContext::setMoveStackAtEveryEntry(moveStack);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.caller) + " calling " + c.target
                         + (moveStack ? ", the stack moving at every frame entry" : ""));
            host.target = c.target;
            EXPECT_EQ(script.callFunctionInt(script.findFunction(c.caller), 0), c.expected);
            // Just the calling script function has a frame at that moment; the native method adds
            // none.
            EXPECT_EQ(host.framesBefore, 1);
            EXPECT_EQ(host.framesAfter, 1) << "the inner call's frames are gone, the caller's stays";
            expectIdle();
        }
    }
    // The setting is shared by all contexts, so it is put back for the tests that follow.
    PVMContext::setMoveStackAtEveryEntry(false);
}

TEST_F(ScriptCalls, InvokeCallsAMethodByIndex)
{
    PVMContext& context = script.context();
    Probe probe;
    PInt three(3), four(4);
    PFloat x(1), y(2), z(3);
    PVariable* const pair[] = {&three, &four};
    PVariable* const point[] = {&x, &y, &z};

    EXPECT_EQ(PVariable::invokeInt(&probe, Probe::kAdd, context), 0);
    EXPECT_EQ(PVariable::invokeWithArgsInt(&probe, Probe::kAdd, context, 2, pair), 7);
    EXPECT_EQ(pvInvokeInt(&probe, Probe::kAdd, context, 2, &three, &four), 7);
    // Two arguments are given but the count is 1, so the sum is 3 and the record holds just the
    // first.
    EXPECT_EQ(pvInvokeInt(&probe, Probe::kAdd, context, 1, &three, &four), 3) << "at most count are passed";
    PVariable::invoke(&probe, Probe::kReset, context);
    PVariable::invokeWithArgs(&probe, Probe::kPlace, context, 3, point);
    // The same points in reverse, to show that arguments arrive in the order written: {3, 2, 1}.
    pvInvoke(&probe, Probe::kPlace, context, 3, &z, &y, &x);
    const std::vector<Call> expected = {{Probe::kAdd, {}},       {Probe::kAdd, {3, 4}},   {Probe::kAdd, {3, 4}},
                                        {Probe::kAdd, {3}},      {Probe::kReset, {}},     {Probe::kPlace, {1, 2, 3}},
                                        {Probe::kPlace, {3, 2, 1}}};
    EXPECT_EQ(probe.calls, expected);
    expectIdle();

    // With no object there is no call: the int form gives 0 and the context is left as it was.
    PVariable::invoke(nullptr, Probe::kAdd, context);
    EXPECT_EQ(PVariable::invokeInt(nullptr, Probe::kAdd, context), 0);
    expectIdle();
}

TEST_F(ScriptCalls, InvokePoint3PassesOnePointAndCopiesTheResultOut)
{
    PVMContext& context = script.context();
    PPoint3 xAxis(1, 0, 0);
    // Filled with 9 so that a component the call does not write is noticed.
    Point3 out{9, 9, 9};
    // The cross product of the x axis (1, 0, 0) with (0, 1, 0) is (0, 0, 1). The returned
    // reference is to out itself, not to a copy.
    Point3& returned = PVariable::invokePoint3(&xAxis, PPoint3::kCrossVectors, context, Point3{0, 1, 0}, out);
    EXPECT_EQ(&returned, &out);
    EXPECT_FLOAT_EQ(out.x, 0);
    EXPECT_FLOAT_EQ(out.y, 0);
    EXPECT_FLOAT_EQ(out.z, 1);
    expectIdle();
    // No object, or a call that is taken back, gives the origin.
    out = Point3{9, 9, 9};
    PVariable::invokePoint3(nullptr, PPoint3::kCrossVectors, context, Point3{0, 1, 0}, out);
    EXPECT_EQ(out.x + out.y + out.z, 0);
    out = Point3{9, 9, 9};
    // The value of a function symbol can be invoked like an object. This one yields, so the call
    // is taken back and the point becomes the origin instead of keeping its 9s.
    PVariable::invokePoint3(script.findFunction("g")->getValue(), 0, context, Point3{0, 1, 0}, out);
    EXPECT_EQ(out.x + out.y + out.z, 0);
    expectIdle();
}

TEST_F(ScriptCalls, InvokeWithoutAResultDropsWhatTheMethodWrites)
{
    PVMContext& context = script.context();
    PInt below(-1);
    context.push(&below);
    Probe probe;
    PInt three(3);
    // kAdd writes a sum on both calls, 0 and then 3, though no result is asked for. Neither may
    // reach the value below or stay on the stack.
    PVariable::invoke(&probe, Probe::kAdd, context);
    pvInvoke(&probe, Probe::kAdd, context, 1, &three);
    EXPECT_EQ(below.value, -1);
    EXPECT_EQ(context.top(), 0);
    EXPECT_EQ(probe.calls.size(), 2u);
    EXPECT_EQ(context.pop(), &below);
}

TEST_F(ScriptCalls, InvokingAFunctionValueRunsItAndAYieldIsTakenBack)
{
    PVMContext& context = script.context();
    // Invoking a function's value with index 0 runs the function, with the same outcome as calling
    // it by name: 7 for f, and the default 0 for g, which yields.
    EXPECT_EQ(PVariable::invokeInt(script.findFunction("f")->getValue(), 0, context), 7);
    expectIdle();
    EXPECT_EQ(PVariable::invokeInt(script.findFunction("g")->getValue(), 0, context), 0);
    expectIdle();
    PVariable::invoke(script.findFunction("g")->getValue(), 0, context);
    expectIdle();
}
