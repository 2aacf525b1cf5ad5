// Linking against the symbol table: types, globals, functions, member references and
// constants, with the linker's messages, and what modules leave in the table.
#include "parser/PBinding.h"
#include "parser/PModuleReader.h"
#include "parser/PSymbol.h"
#include "parser/PUserStructType.h"
#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace moduletest;
using Sig = PVMAssembler::Signature;

namespace {

// A binding with two methods, and a manager type whose global is "gApp".
class Gadget final : public PVariable {
public:
    ParserType* getScriptType() const override;
};

// Two methods at consecutive indices from kBindingBase. Modules name them by text: poke and level
// resolve, while prod and missing, used in the tests below, do not.
const PMethodEntry kGadgetMethods[] = {
    {"poke", {PMethodIndex::kBindingBase, 0, &gTypeInvalid, nullptr, nullptr}},
    {"level", {PMethodIndex::kBindingBase + 1, PMethodDescriptor::kAccessor, &gTypeInvalid, nullptr, nullptr}},
};
class TypeGadget final : public TypePBinding<Gadget> {
public:
    using TypePBinding::TypePBinding;
};
// constinit makes the compiler insist on constant initialisation, so the type is ready before
// anything in the program that is initialised at run time. The test modules ask for Gadget with
// the same 16.
constinit TypeGadget gTypeGadget{"Gadget", &gTypePVariable, kGadgetMethods, 16};
// Defined here and not in the class, because it needs gTypeGadget, whose own type is built from
// the complete Gadget class.
ParserType* Gadget::getScriptType() const
{
    return &gTypeGadget;
}

class App final : public PVariable {
public:
    ParserType* getScriptType() const override;
};
class TypeApp final : public TypePBinding<App> {
public:
    using TypePBinding::TypePBinding;
};
// Registering this type with a table also puts a variable gApp of type App there. Tests rely on
// that when they import, redefine or misuse the name gApp without creating it first.
constinit TypeApp gTypeApp{"App", &gTypePVariable, {}, 8, "gApp"};
ParserType* App::getScriptType() const
{
    return &gTypeApp;
}

// An element type that makes its array and reference types as the runtime's do: found or
// made in the table under "%s[]%i" and "%s-ref".
class DerivedValue final : public PVariable {
public:
    // The type is passed in because one value class serves every Derived type, whatever its name.
    explicit DerivedValue(ParserType* type) : type_(type) {}
    ParserType* getScriptType() const override { return type_; }

private:
    // Not owned: the value never deletes it, so the type has to outlive its values.
    ParserType* type_;
};

// A type made at run time, one object for each array or reference name. It keeps its own copy of
// the name, since getName hands out a pointer into it.
class Derived final : public TypePVariable {
public:
    Derived(std::string name, int compiled) : name_(std::move(name)), compiled_(compiled) {}
    const char* getName() const override { return name_.c_str(); }
    // The size of the object in memory, which is independent of the compiled size given to the
    // constructor: findOrAdd passes 32 there for every type it makes.
    int getInstanceSize() const override { return sizeof(DerivedValue); }
    PVariable* construct(void* memory) const override
    {
        // construct is const but the value stores a non-const type pointer, hence the cast. The
        // objects are created non-const by findOrAdd, so using them through that pointer is well
        // defined.
        return pvConstruct<DerivedValue>(memory, const_cast<Derived*>(this));
    }
    // Deletes the object itself, so a Derived must come from new, and nothing may use it after
    // this call.
    void release() override { delete this; }
    int getCompiledSize() const override { return compiled_; }

private:
    std::string name_;
    int compiled_;
};

// Makes its derived types by name through findOrAdd, and counts the requests so that a test can
// tell a type found by the linker from one requested here.
class ElementType final : public TypePVariable {
public:
    const char* getName() const override { return "Elem"; }
    int getCompiledSize() const override { return 4; }
    PTypeSymbol* makeArrayType(PSymbolTable* table, int size, ParserType*) override
    {
        // Counted before the lookup, so a request for a type that already exists counts too.
        ++made;
        return findOrAdd(table, "Elem[]" + std::to_string(size));
    }
    PTypeSymbol* makeReferenceType(PSymbolTable* table, ParserType*) override
    {
        ++made;
        return findOrAdd(table, "Elem-ref");
    }
    // Lives in the one global gElementType and is not reset between tests. A further test that
    // makes Elem types in the same process would add to the count of 2 expected below.
    int made = 0;

private:
    static PTypeSymbol* findOrAdd(PSymbolTable* table, const std::string& name)
    {
        // dynamic_cast gives null both for a name that is absent and for a symbol that is not a
        // type, so either case goes on to add a new type.
        if (auto* found = dynamic_cast<PTypeSymbol*>(table->find(name.c_str())))
            return found;
        // The new type is reachable from here on only through the table's symbol; this function
        // keeps no pointer to it.
        return table->addType(new Derived(name, 32));
    }
};
ElementType gElementType;

// A module with one trivial initialiser; `body` adds to it before it is finished.
Bytes module(const std::function<void(PVMAssembler&)>& body)
{
    PVMAssembler a;
    // Runs before the initialiser is emitted, so type and symbol indices start at 0 with the first
    // thing the body adds.
    body(a);
    // The bodies emit no code themselves. A function they declare at a.here() therefore starts at
    // this initialiser, which gives it a valid entry.
    a.enter(a.frame({})).ret();
    return a.finish().bytes;
}

Linked linkTraced(PSymbolTable& table, const Bytes& bytes)
{
    // The trace ends when this function returns, so the listing accompanies failures raised inside
    // link. Callers print linked.output with their own expectations instead.
    SCOPED_TRACE(listing(bytes));
    return link(table, bytes);
}

// Each test gets a new table from gtest, but the three registered types are globals shared by all
// of them.
class ModuleLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.addType(&gTypeGadget);
        table.addType(&gTypeApp);
        table.addType(&gElementType);
    }
    // A fixture member, so it outlives the Linked objects local to a test body. Unloading a module
    // changes function symbols in the table, which must still exist then.
    ModuleTable table;
};

// The type must match whether the module defines the name or imports it; the two cases differ in
// the wording of the message. The failed links leave gApp usable for the third one.
TEST_F(ModuleLink, ConflictingGlobalTypeNamesBothTypes)
{
    const Linked defined = linkTraced(table, module([](PVMAssembler& a) { a.global("gApp", a.nativeType("int")); }));
    EXPECT_FALSE(defined);
    EXPECT_EQ(defined.output, "Error: Got conflicting types for global gApp. Module wants int but what exists is App\n");

    const Linked external =
        linkTraced(table, module([](PVMAssembler& a) { a.externGlobal("gApp", a.nativeType("int")); }));
    EXPECT_FALSE(external);
    EXPECT_EQ(external.output,
              "Error: Got conflicting types for extern global gApp. Module wants int but what exists is App\n");

    // The right type links to the existing variable.
    PSymbol* app = table.find("gApp");
    const Linked right = linkTraced(table, module([](PVMAssembler& a) { a.externGlobal("gApp", a.nativeType("App", 8)); }));
    EXPECT_TRUE(right) << right.output;
    EXPECT_EQ(table.find("gApp"), app);
}

TEST_F(ModuleLink, EveryErrorOfAStepIsPrintedAndLaterStepsDoNotRun)
{
    // The globals step carries on after an error: gMissing gives the first line, the built-in
    // function print the second, and gFine is still registered although it comes after both.
    const Linked linked = linkTraced(table, module([](PVMAssembler& a) {
        const auto intType = a.nativeType("int");
        a.externGlobal("gMissing", intType);
        a.global("print", intType);
        a.global("gFine", intType);
        a.externFunction("missingFunction");  // the functions step never runs
    }));
    EXPECT_FALSE(linked);
    EXPECT_EQ(linked.output,
              "Error: Could not resolve extern global variable gMissing.\n"
              "Error: Existing symbol for global variable print was not an object.\n");
    // What the step registered before the link failed stays in the table.
    EXPECT_NE(table.find("gFine"), nullptr);
}

// One module that must fail to link. The body adds the faulty entries and the output is the
// complete text expected, so the order of the lines and the final newline count as well.
struct MessageRow {
    const char* name;
    std::function<void(PVMAssembler&)> body;
    const char* output;
};

const MessageRow kMessageRows[] = {
    {"missing native type", [](PVMAssembler& a) { a.nativeType("Nowhere", 4); }, "Error: Could not resolve type Nowhere.\n"},
    {"name that is no type", [](PVMAssembler& a) { a.nativeType("print", 4); },
     "Error: Name print did not resolve to a type.\n"},
    {"array name that is no type", [](PVMAssembler& a) { a.arrayType(a.nativeType("int"), 2, "gApp"); },
     "Error: Name gApp did not resolve to a type.\n"},
    {"array of a missing type",
     [](PVMAssembler& a) { a.arrayType(a.rawType(0, 8, "Later", {}, 4), 3); },
     "Error: Could not resolve type Later.\n"
     "Error: Type Later, used to make array type Later[]3, could not be resolved.\n"},
    {"forward type reference",
     [](PVMAssembler& a) {
         // Entry 0 names entry 1's array type as its element, before entry 1 made it.
         a.arrayType(2, 3, "int[]2[]3");
         // The argument is evaluated first, so int takes type index 1 and int[]2 takes index 2,
         // the element index that the entry above already used.
         a.arrayType(a.nativeType("int"), 2);
     },
     "Error: Type int[]2, used to make array type int[]2[]3, could not be resolved.\n"},
    {"array of a type that makes no arrays", [](PVMAssembler& a) { a.arrayType(a.nativeType("void", 4), 3); },
     "Error: Type void, used to make array type void[]3, could not be resolved.\n"},
    {"reference to a name that is no type", [](PVMAssembler& a) { a.referenceType(a.nativeType("gApp", 8)); },
     "Error: Name gApp did not resolve to a type.\n"
     "Error: Type gApp, used to make reference type gApp-ref, could not be resolved.\n"},
    {"class member that is no function",
     [](PVMAssembler& a) {
         // Hero has two methods and one state method that both states define, which makes four
         // function names to look up. Two of them are taken by variables below.
         PVMAssembler::ClassDecl c;
         c.name = "Hero";
         c.baseType = c.nativeBase = a.nativeType("Gadget", 16);
         c.methods = {{"hit", PVMAssembler::kNoType, {}}, {"run", PVMAssembler::kNoType, {}}};
         c.stateMethods = {{"think", PVMAssembler::kNoType, {}}};
         c.states = {"Idle", "Busy"};
         c.defines = {{true}, {true}};
         a.classType(c);
         // The names Hero::hit and Hero::Busy::think now belong to variables, and each gives an
         // error. Hero::run and Hero::Idle::think have no symbol at all and give none: a missing
         // function is accepted, a symbol of another kind is not.
         a.global("Hero::hit", a.nativeType("int"));
         a.global("Hero::Busy::think", a.nativeType("int"));
     },
     "Error: Member hit for class Hero was not a function symbol.\n"
     "Error: State member think for class Hero was not a function symbol.\n"},
    {"class data member without instances",
     [](PVMAssembler& a) {
         // hp is of type int and passes; the message names only the member whose type is void.
         PVMAssembler::ClassDecl c;
         c.name = "Hero";
         c.baseType = c.nativeBase = a.nativeType("Gadget", 16);
         c.data = {{"hp", a.nativeType("int"), {}}, {"nothing", a.nativeType("void", 4), {}}};
         a.classType(c);
     },
     "Error: Could not create class Hero: its data member nothing is of a type without instances.\n"},
    {"class over a native base without instances",
     [](PVMAssembler& a) {
         // The module asks for void, yet the message says Invalid Type, so the name printed here
         // is not the one in the module's entry. The array row above does print void.
         PVMAssembler::ClassDecl c;
         c.name = "Hero";
         c.baseType = c.nativeBase = a.nativeType("void", 4);
         a.classType(c);
     },
     "Error: Could not create class Hero: its native base type Invalid Type has no instances.\n"},
    {"class whose native bases disagree",
     [](PVMAssembler& a) {
         PVMAssembler::ClassDecl root;
         root.name = "Hero";
         root.baseType = root.nativeBase = a.nativeType("Gadget", 16);
         PVMAssembler::ClassDecl child;
         child.name = "Villain";
         // classType runs here, so Hero is an earlier entry than App and Villain, and Villain's
         // base is a valid class. What remains wrong is the native base: App here, Gadget in Hero.
         child.baseType = a.classType(root);
         child.nativeBase = a.nativeType("App", 8);
         a.classType(child);
     },
     "Error: Could not create class Villain: its native base type App is not its parent's, Gadget.\n"},
    {"class over a base that is no class",
     [](PVMAssembler& a) {
         // "App" names a binding, so this entry is that type and makes no class.
         PVMAssembler::ClassDecl app;
         app.name = "App";
         app.baseType = app.nativeBase = a.nativeType("Gadget", 16);
         PVMAssembler::ClassDecl child;
         child.name = "Villain";
         child.baseType = a.classType(app);
         // Type index 0 is Gadget, the first entry this row adds. The base entry resolves to the
         // binding App, which is neither a script class nor Gadget.
         child.nativeBase = 0;
         a.classType(child);
     },
     "Error: Could not create class Villain: its base type App is neither a script class nor its native base "
     "type.\n"},
    {"extern function missing", [](PVMAssembler& a) { a.externFunction("nowhere"); },
     "Error: Could not resolve extern function nowhere.\n"},
    {"function over a built-in", [](PVMAssembler& a) { a.function("print", a.here()); },
     "Error: Function print overrides an existing non-script function.\n"},
    {"function over a variable", [](PVMAssembler& a) { a.function("gApp", a.here()); },
     "Error: Function gApp overrides an existing non-script function.\n"},
    {"member missing",
     [](PVMAssembler& a) {
         // poke resolves and prints nothing. The two failures are both reported, so this step too
         // goes on after an error.
         const auto gadget = a.nativeType("Gadget", 16);
         a.memberRef(gadget, "poke");
         a.memberRef(gadget, "prod");
         a.memberRef(a.nativeType("int"), "isValid");
     },
     "Error: Type Gadget does not have a member prod.\n"
     "Error: Type int does not have a member isValid.\n"},
    {"constant of another type", [](PVMAssembler& a) { a.rawConstant(a.nativeType("variable"), 1); },
     "Error: Constant 0 has type variable, not int, float or string.\n"},
    {"string constant without a text",
     [](PVMAssembler& a) { a.rawConstant(a.nativeType("string"), 0x7FFFFFF0); },
     "Error: Malformed module: string constant 0 (string 2147483632) is not a terminated text of the string "
     "pool.\n"},
};

class LinkMessage : public ::testing::TestWithParam<MessageRow> {};

TEST_P(LinkMessage, PrintsExactly)
{
    // This fixture does not derive from ModuleLink, so the types the rows name are registered
    // again. A table for each row keeps the classes and globals of one row from affecting the
    // next.
    ModuleTable table;
    table.addType(&gTypeGadget);
    table.addType(&gTypeApp);
    table.addType(&gElementType);
    const Bytes bytes = module(GetParam().body);
    const Linked linked = linkTraced(table, bytes);
    EXPECT_FALSE(linked);
    EXPECT_EQ(linked.output, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkMessage, ::testing::ValuesIn(kMessageRows),
                         [](const ::testing::TestParamInfo<MessageRow>& info) {
                             // gtest allows only letters, digits and underscores here, so missing
                             // native type becomes missing_native_type. Names must also stay
                             // distinct after this, because gtest refuses duplicates.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST_F(ModuleLink, ArrayAndReferenceTypesAreMadeByTheElementType)
{
    const Linked linked = linkTraced(table, module([](PVMAssembler& a) {
        const auto elem = a.nativeType("Elem", 4);
        const auto array = a.arrayType(elem, 4);
        a.referenceType(elem);
        a.arrayType(elem, 4);  // found by name the second time
        a.global("gList", array);
    }));
    ASSERT_TRUE(linked) << linked.output;
    // One request for Elem[]4 and one for Elem-ref. The repeated array entry does not reach
    // makeArrayType, or the count would be 3.
    EXPECT_EQ(gElementType.made, 2);
    auto* variable = dynamic_cast<PVarSymbol*>(table.find("gList"));
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->getValueType(), table.type("Elem[]4"));
    EXPECT_NE(table.type("Elem-ref"), nullptr);
}

TEST_F(ModuleLink, GlobalsAreMadeOnceAndReused)
{
    const Bytes bytes = module([](PVMAssembler& a) { a.global("gScore", a.nativeType("int")); });
    const Linked first = linkTraced(table, bytes);
    ASSERT_TRUE(first) << first.output;
    auto* score = dynamic_cast<PVarSymbol*>(table.find("gScore"));
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->getValueType(), table.type("int"));
    *score->getValue()->intValue() = 5;

    // A second module defining or importing it shares the variable.
    const Linked second = linkTraced(table, bytes);
    ASSERT_TRUE(second) << second.output;
    const Linked third = linkTraced(table, module([](PVMAssembler& a) { a.externGlobal("gScore", a.nativeType("int")); }));
    ASSERT_TRUE(third) << third.output;
    // The same symbol still holding 5 shows that neither later link replaced the variable or set
    // it back to its initial value.
    EXPECT_EQ(table.find("gScore"), score);
    EXPECT_EQ(*score->getValue()->intValue(), 5);
}

TEST_F(ModuleLink, FunctionSignaturesAreConverted)
{
    const Linked linked = linkTraced(table, module([](PVMAssembler& a) {
        const auto intType = a.nativeType("int");
        const auto floatType = a.nativeType("float");
        // All three functions share this one entry point; only their signatures are examined.
        const auto entry = a.here();
        Sig plain = PVMAssembler::signature(floatType, {intType, floatType});
        plain.argFlags = {1, 7};
        a.function("plain", entry, plain);
        Sig variadic = PVMAssembler::signature(PVMAssembler::kNoType, {intType});
        // No argument flags are set for this signature, yet its int argument is expected to carry
        // flag 1 below. A result of kNoType is expected as gTypeInvalid.
        variadic.variadic = floatType;
        variadic.flags = 3;
        a.function("variadic", entry, variadic);
        a.function("empty", entry);
    }));
    ASSERT_TRUE(linked) << linked.output;
    ParserType* intType = table.type("int");
    ParserType* floatType = table.type("float");

    auto* plain = dynamic_cast<PFuncSymbol*>(table.find("plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->flags(), PSymbol::kModuleFunction | PSymbol::kFunction);
    // A null name asks a function symbol for its own descriptor; the two functions below are read
    // through signature() instead.
    const PMethodDescriptor* p = plain->findMethod(nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->index, 0);
    EXPECT_EQ(p->flags, 0u);
    EXPECT_EQ(p->resultType, floatType);
    ASSERT_NE(p->argTypes, nullptr);
    EXPECT_EQ(p->argTypes[0], intType);
    EXPECT_EQ(p->argTypes[1], floatType);
    // gTypeInvalid ends the list of argument types, and the flags have a matching 0. Code walking
    // the list relies on this end mark, as no count is stored beside the values checked here.
    EXPECT_EQ(p->argTypes[2], &gTypeInvalid);
    EXPECT_EQ(p->argFlags[0], 1);
    EXPECT_EQ(p->argFlags[1], 7);
    EXPECT_EQ(p->argFlags[2], 0);

    const PMethodDescriptor* v = dynamic_cast<PFuncSymbol*>(table.find("variadic"))->signature();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->flags, PMethodDescriptor::kAccessor);
    EXPECT_EQ(v->resultType, &gTypeInvalid);
    EXPECT_EQ(v->argTypes[0], intType);
    // A variadic tail is written as the marker kPVariadicArgs followed by the type of the extra
    // arguments: int, marker, float. The flags run in parallel, 1, 0, 0.
    EXPECT_EQ(v->argTypes[1], kPVariadicArgs);
    EXPECT_EQ(v->argTypes[2], floatType);
    EXPECT_EQ(v->argFlags[0], 1);
    EXPECT_EQ(v->argFlags[1], 0);
    EXPECT_EQ(v->argFlags[2], 0);

    const PMethodDescriptor* e = dynamic_cast<PFuncSymbol*>(table.find("empty"))->signature();
    ASSERT_NE(e, nullptr);
    // Without arguments the list is not null but starts with its end mark.
    EXPECT_EQ(e->argTypes[0], &gTypeInvalid);
}

TEST_F(ModuleLink, TheNewestDefinitionWinsAndUnloadingLeavesNoEntry)
{
    const Bytes bytes = module([](PVMAssembler& a) { a.function("f", a.here(), PVMAssembler::signature(a.nativeType("int"))); });
    // Not const, unlike in most tests here, because the modules are unloaded one by one below.
    Linked first = linkTraced(table, bytes);
    ASSERT_TRUE(first) << first.output;
    auto* f = dynamic_cast<PFuncSymbol*>(table.find("f"));
    ASSERT_NE(f, nullptr);
    const PMethodDescriptor* firstSignature = f->signature();
    ASSERT_NE(firstSignature, nullptr);

    Linked second = linkTraced(table, bytes);
    ASSERT_TRUE(second) << second.output;
    EXPECT_EQ(table.find("f"), f);  // the same symbol, re-pointed
    // Both modules are still loaded, so their descriptors cannot share an address and a different
    // pointer proves that f was re-pointed.
    EXPECT_NE(f->signature(), firstSignature);
    EXPECT_EQ(second.module->functionCount(), 1);
    EXPECT_EQ(second.module->function(0), f);

    // Unloading the module it no longer runs leaves it alone; unloading the one it runs
    // leaves it without an entry.
    const PMethodDescriptor* secondSignature = f->signature();
    // The older module goes first: this order shows that unloading clears a function only if the
    // symbol still runs that module's code.
    first.module.reset();
    EXPECT_EQ(f->signature(), secondSignature);
    second.module.reset();
    EXPECT_EQ(f->signature(), nullptr);
    EXPECT_EQ(f->entry(), nullptr);
    // The symbol itself survives its module, so a lookup by name can return a function that has
    // neither signature nor entry.
    EXPECT_EQ(table.find("f"), f);
}

TEST_F(ModuleLink, AFailedLinkLeavesItsFunctionsWithoutEntry)
{
    const Linked linked = linkTraced(table, module([](PVMAssembler& a) {
        // Functions are registered before member references are resolved, so g is already in the
        // table when the next entry fails. It ends up in the same state as a function whose module
        // was unloaded.
        a.function("g", a.here());
        a.memberRef(a.nativeType("Gadget", 16), "missing");
    }));
    EXPECT_FALSE(linked);
    EXPECT_EQ(linked.output, "Error: Type Gadget does not have a member missing.\n");
    auto* g = dynamic_cast<PFuncSymbol*>(table.find("g"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->signature(), nullptr);
    EXPECT_EQ(g->entry(), nullptr);
}

TEST_F(ModuleLink, ConstantsAreBuiltInTheModule)
{
    const Linked linked = linkTraced(table, module([](PVMAssembler& a) {
        a.intConstant(-7);
        a.floatConstant(2.5f);
        a.stringConstant("a text longer than the inline store of a string buffer");
        a.intConstant(0x7FFFFFFF);
    }));
    ASSERT_TRUE(linked) << linked.output;
    // An ASSERT, since the walk below has no end check of its own and would run past the last
    // constant if there were fewer than four.
    ASSERT_EQ(linked.module->constantCount(), 4);
    auto* place = reinterpret_cast<unsigned char*>(linked.module->firstConstant());
    // Returns the current constant and moves to the following one, so it must be called once for
    // each constant, in the order the module added them.
    const auto next = [&] {
        auto* object = reinterpret_cast<PVariable*>(place);
        // Constants differ in size, so the step comes from the object's own type, rounded up to
        // the alignment, which must be a power of two. With an alignment of 8, a size of 12 gives
        // 19 & ~7 = 16.
        place += (object->getScriptType()->getInstanceSize() + kPVariableAlign - 1) & ~(kPVariableAlign - 1);
        return object;
    };
    EXPECT_EQ(*next()->intValue(), -7);
    EXPECT_EQ(*next()->floatValue(), 2.5f);
    EXPECT_STREQ(next()->textValue()->text(), "a text longer than the inline store of a string buffer");
    // Reading the largest 32-bit int correctly after the string also shows that the step over the
    // string was right.
    EXPECT_EQ(*next()->intValue(), 0x7FFFFFFF);
}

TEST_F(ModuleLink, MemberReferencesResolveThroughTheTypeChain)
{
    const Linked linked = linkTraced(table, module([](PVMAssembler& a) {
        const auto gadget = a.nativeType("Gadget", 16);
        a.memberRef(gadget, "poke");
        a.memberRef(gadget, "level");
        a.memberRef(gadget, "isValid");  // the member-access protocol, from the base type
    }));
    EXPECT_TRUE(linked) << linked.output;
}

// A class whose name is already a type is that type: nothing is created.
TEST_F(ModuleLink, AClassEntryNamingAnExistingTypeUsesIt)
{
    // The entry gives App a base of Gadget and a member hp, neither of which the binding has. The
    // link still succeeds, so the description is not compared with a native type; for an existing
    // script class it is.
    const Linked linked = linkTraced(table, module([](PVMAssembler& a) {
        PVMAssembler::ClassDecl c;
        c.name = "App";
        c.baseType = c.nativeBase = a.nativeType("Gadget", 16);
        c.data.push_back({"hp", a.nativeType("int"), {}});
        a.classType(c);
    }));
    EXPECT_TRUE(linked) << linked.output;
}

// One way to corrupt the description of Hero, and the message it must cause.
struct ClassRow {
    const char* name;
    // Gets a copy of the description and may change its bytes but not its length, because the copy
    // is written back over the same span.
    std::function<void(std::vector<uint8_t>&)> damage;
    // Only a part of the message, searched for in the output, unlike the complete text in
    // MessageRow.
    const char* message;
};

// Offsets inside a class description (from its start, 8 bytes into the type entry).
const ClassRow kClassRows[] = {
    {"forward base type", [](auto& d) { d[0x18] = 9; }, "the base type is neither an earlier class"},
    {"native base is the class itself", [](auto& d) { d[0x1C] = 2; }, "the native base type is not an earlier"},
    {"description larger than its entry", [](auto& d) { d[0x14] = 0xFF; d[0x15] = 0x7F; },
     "the description does not fit"},
    {"more members than recorded", [](auto& d) { d[0x06] = 9; }, "do not add up to the member count"},
    {"fewer members than recorded", [](auto& d) { d[0x06] = 0; }, "do not add up to the member count"},
    {"member count 255", [](auto& d) { d[0x04] = 255; }, "more than 254 members"},
    {"initial state out of range", [](auto& d) { d[0x12] = 2; d[0x13] = 0; }, "the default or initial state"},
    {"exit column out of range", [](auto& d) { d[0x0E] = 1; d[0x0F] = 0; }, "an enter or exit handler"},
    {"member name outside", [](auto& d) { d[0x28] = 0xF0; d[0x29] = 0xFF; }, "a member name is not a text"},
    {"state name text outside",
     [](auto& d) {
         // The offset of the list of state names; its two low bytes are enough for so small a
         // description. The entry 4 bytes on, after the first, then gets the low bytes 0xFFF0, an
         // offset of at least 65520 and far past the end.
         const uint32_t names = d[0x20] | d[0x21] << 8;
         d[names + 4] = 0xF0;
         d[names + 5] = 0xFF;
     },
     "a state name is not a text"},
    {"argument flags outside", [](auto& d) { d[0x28 + 28 + 24] = 0xF0; d[0x28 + 28 + 25] = 0xFF; },
     "argument flags lie outside"},
    {"state name outside", [](auto& d) { d[0x20] = 0xF0; d[0x21] = 0xFF; }, "the state names lie outside"},
    {"state table outside", [](auto& d) { d[0x24] = 0xF0; d[0x25] = 0xFF; }, "the state method table lies outside"},
    {"enter column out of range", [](auto& d) { d[0x0C] = 5; d[0x0D] = 0; }, "an enter or exit handler"},
    {"default state out of range", [](auto& d) { d[0x10] = 2; d[0x11] = 0; }, "the default or initial state"},
    {"class name outside", [](auto& d) { d[0x00] = 0xF0; d[0x01] = 0xFF; }, "the class name"},
    {"member type forward", [](auto& d) { d[0x28 + 16] = 5; }, "a member names a type that is not an earlier"},
    {"member arguments forward",
     [](auto& d) {
         // The method's list: its first index.
         const uint32_t list = d[0x28 + 28 + 20] | d[0x28 + 28 + 21] << 8;
         // Members start at 0x28 and take 28 bytes each, so hit, the second, has its argument list
         // offset at 40 + 28 + 20 = 88. Index 7 is too high, as only Gadget (0) and int (1) come
         // before the class (2).
         d[list] = 7;
     },
     "a member's argument names a type"},
    {"member arguments without end",
     [](auto& d) {
         const uint32_t list = d[0x28 + 28 + 20] | d[0x28 + 28 + 21] << 8;
         // Index 0 is Gadget, a valid argument type, so with zeros up to the end the check sees
         // one acceptable argument after another and no end mark.
         for (uint32_t i = list; i < d.size(); ++i)
             d[i] = 0;
     },
     "does not end inside the description"},
};

// Hero over Gadget: hp, hit (int), the state method think, states Idle (which defines
// think) and Run; the types Gadget and int come first.
PVMAssembler::ClassDecl hero(PVMAssembler& a)
{
    // The order fixes the indices the damage rows depend on: Gadget is 0, int is 1 and the class
    // itself becomes 2. The order of the members matters in the same way: hp, hit, think.
    const auto gadget = a.nativeType("Gadget", 16);
    const auto intType = a.nativeType("int");
    PVMAssembler::ClassDecl c;
    c.name = "Hero";
    c.baseType = c.nativeBase = gadget;
    c.data.push_back({"hp", intType, {}});
    c.methods.push_back({"hit", PVMAssembler::kNoType, {intType}});
    c.stateMethods.push_back({"think", PVMAssembler::kNoType, {}});
    c.states = {"Idle", "Run"};
    // One inner list for each state, with one flag for each state method: Idle defines think, Run
    // does not.
    c.defines = {{true}, {false}};
    c.defaultState = 0;
    // Column 0 is think, the only state method. The initial state and the exit column keep their
    // defaults, which the class reports as -1.
    c.enterColumn = 0;
    return c;
}

class ClassEntry : public ::testing::TestWithParam<ClassRow> {};

TEST_P(ClassEntry, IsCheckedBeforeLinking)
{
    PVMAssembler a;
    a.classType(hero(a));
    a.enter(a.frame({})).ret();
    PVMAssembler::Module m = a.finish();
    // Damage the description in the file: the third type entry, after two 8-byte ones.
    const uint32_t description = m.offsets.types + 4 + 8 + 8 + 8;
    // Read before the damage, so the row that sets this field to 0x7FFF does not change how many
    // bytes are copied out and back.
    const uint32_t size = m.bytes[description + 0x14] | m.bytes[description + 0x15] << 8;
    std::vector<uint8_t> d(m.bytes.begin() + description, m.bytes.begin() + description + size);
    GetParam().damage(d);
    std::copy(d.begin(), d.end(), m.bytes.begin() + description);

    SCOPED_TRACE(listing(m.bytes));
    ModuleTable table;
    table.addType(&gTypeGadget);
    const Linked linked = link(table, m.bytes);
    EXPECT_FALSE(linked);
    const auto out = lines(linked.output);
    // Exactly one line: a damaged description stops the link at the first problem found, with no
    // further errors from later steps.
    ASSERT_EQ(out.size(), 1u) << linked.output;
    EXPECT_EQ(out[0].rfind("Error: ", 0), 0u) << out[0];
    EXPECT_NE(out[0].find(GetParam().message), std::string::npos) << out[0];
}

INSTANTIATE_TEST_SUITE_P(Rows, ClassEntry, ::testing::ValuesIn(kClassRows),
                         [](const ::testing::TestParamInfo<ClassRow>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// A missing method has no entry; a state method that its state defines but whose function
// is missing is kMissing, one that the state does not define null.
TEST_F(ModuleLink, AClassIsCreatedWithItsMembersBoundToTheModulesFunctions)
{
    const auto heroModule = [](bool withFunctions) {
        return module([&](PVMAssembler& a) {
            // hero adds its types first, then come the class and its functions, which need
            // heroType.
            const PVMAssembler::ClassDecl c = hero(a);
            const auto heroType = a.classType(c);
            if (withFunctions) {
                // The function takes a Hero while the class entry declares an int argument for
                // hit. The link succeeds, so the two signatures need not agree; the function is
                // found by its name.
                a.function(PVMAssembler::methodName("Hero", "hit"), a.here(),
                           PVMAssembler::signature(PVMAssembler::kNoType, {heroType}));
                a.function(PVMAssembler::stateMethodName("Hero", "Idle", "think"), a.here());
            }
        });
    };
    const Linked bare = linkTraced(table, heroModule(false));
    ASSERT_TRUE(bare) << bare.output;
    auto* made = dynamic_cast<PUserStructType*>(dynamic_cast<PTypeSymbol*>(table.find("Hero"))->type());
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getName(), "Hero");
    EXPECT_EQ(made->nativeBase(), &gTypeGadget);
    // Members are counted with the data first: hp is member 0 and hit is member 1.
    EXPECT_EQ(made->member(1).entry, nullptr);
    // The state comes first, then the column: (0, 0) is think in Idle, (1, 0) is think in Run.
    EXPECT_EQ(made->stateEntry(0, 0), PUserStructType::kMissing);
    EXPECT_EQ(made->stateEntry(1, 0), nullptr);
    EXPECT_EQ(made->defaultState(), 0);
    EXPECT_EQ(made->initialState(), -1);
    EXPECT_EQ(made->enterColumn(), 0);
    EXPECT_EQ(made->exitColumn(), -1);
    const PMethodDescriptor& hit = made->member(1).descriptor;
    ASSERT_NE(hit.argTypes, nullptr);
    EXPECT_EQ(hit.argTypes[0], table.type("int"));
    EXPECT_EQ(hit.argTypes[1], &gTypeInvalid);
    ASSERT_NE(hit.argFlags, nullptr);
    EXPECT_EQ(hit.argFlags[0], 1);

    // Linked again with the functions: the same class, bound to the new module's code.
    const Linked bound = linkTraced(table, heroModule(true));
    ASSERT_TRUE(bound) << bound.output;
    EXPECT_EQ(table.type("Hero"), made);
    // The first module is still loaded, so ownership by the second shows that the existing class
    // was bound again and does not keep the older state.
    EXPECT_TRUE(bound.module->owns(made->member(1).entry));
    EXPECT_TRUE(bound.module->owns(made->stateEntry(0, 0)));
    EXPECT_EQ(made->stateEntry(1, 0), nullptr);
}

TEST_F(ModuleLink, AClassOfAnotherShapeThanTheExistingOneFails)
{
    // The Linked is a temporary, so its module is unloaded at the end of this statement. The class
    // Hero stays in the table and is what the next two links meet.
    ASSERT_TRUE(linkTraced(table, module([](PVMAssembler& a) { a.classType(hero(a)); })));
    const Linked other = linkTraced(table, module([](PVMAssembler& a) {
        PVMAssembler::ClassDecl c = hero(a);
        // Type index 1 is the int that hero added. The extra member makes the shape differ from
        // the existing class.
        c.data.push_back({"mp", 1, {}});
        a.classType(c);
    }));
    EXPECT_FALSE(other);
    EXPECT_EQ(other.output, "Error: Class Hero does not match the existing class of that name.\n");

    // Nor may a script class be another class's native base.
    const Linked over = linkTraced(table, module([](PVMAssembler& a) {
        PVMAssembler::ClassDecl c;
        c.name = "Villain";
        c.baseType = c.nativeBase = a.nativeType("Hero", 12);
        a.classType(c);
    }));
    EXPECT_FALSE(over);
    EXPECT_EQ(over.output, "Error: Could not create class Villain: its native base type Hero is a script class.\n");
}

// 223 levels below the root keep every method index below 65536; one more fails.
TEST_F(ModuleLink, ClassesNestAtMost223LevelsBelowTheRoot)
{
    const auto chain = [](int levels) {
        return module([&](PVMAssembler& a) {
            const auto gadget = a.nativeType("Gadget", 16);
            PVMAssembler::Type base = gadget;
            for (int i = 0; i < levels; ++i) {
                PVMAssembler::ClassDecl c;
                c.name = "C" + std::to_string(i);
                c.baseType = base;
                // Only the base moves down the chain; the native base stays the root's, or the
                // link would fail for disagreeing native bases.
                c.nativeBase = gadget;
                c.methods = {{"act", PVMAssembler::kNoType, {}}};
                base = a.classType(c);
            }
            // No class in the chain declares getState, so this reference also checks that it
            // resolves at the deepest level.
            a.memberRef(base, "getState");
        });
    };
    // The classes are C0 to C223, with C0 as the root at depth 0, so 224 classes give a greatest
    // depth of 223.
    const Linked deepest = linkTraced(table, chain(224));
    ASSERT_TRUE(deepest) << deepest.output;
    auto* last = dynamic_cast<PUserStructType*>(table.type("C223"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->depth(), 223);
    // Each level owns a block of 256 indices: 8192 + 256 * 223 = 65280. getState takes the last
    // place of the block, 65280 + 255 = 65535, and one more level would start at 65536.
    EXPECT_EQ(last->indexBase(), 8192 + 256 * 223);
    EXPECT_EQ(last->findMethod("getState")->index, 65535);
    // 8192 is act in C0, which C223 overrides with its member 0. The way back from member 0 gives
    // act in C222, at 8192 + 56832 = 65024, and not the one in the root.
    EXPECT_EQ(last->mapOverride(8192), 0);
    EXPECT_EQ(last->mapOverrideBack(0), 8192 + 256 * 222);  // the nearest ancestor's

    // In the first table C0 to C223 already exist; with a new one the whole chain is created again
    // and the failure belongs to C224 alone.
    ModuleTable fresh;
    fresh.addType(&gTypeGadget);
    const Linked tooDeep = linkTraced(fresh, chain(225));
    EXPECT_FALSE(tooDeep);
    EXPECT_EQ(tooDeep.output, "Error: Could not create class C224: it derives through more than 223 script classes.\n");
}

TEST(ModuleApi, NullIsAllowed)
{
    destroyModule(nullptr);
    EXPECT_EQ(getModuleEntry(nullptr), nullptr);
    ModuleTable table;
    EXPECT_EQ(linkModule(nullptr, 0, &table, "none"), nullptr);
    // A valid module, so the null table is the only cause for the null result.
    const Bytes bytes = module([](PVMAssembler&) {});
    EXPECT_EQ(linkModule(bytes.data(), bytes.size(), nullptr, "none"), nullptr);
}

TEST(ModuleApi, LinkModuleReturnsTheLinkedModuleOrNull)
{
    ModuleTable table;
    const Bytes good = module([](PVMAssembler& a) { a.global("gLinked", a.nativeType("int")); });
    // This variable hides the function module for the rest of the test, which is why the call
    // further down is written ::module.
    PModule* module = linkModule(good.data(), good.size(), &table, "good");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->table(), &table);
    // linkModule returns a raw pointer that the caller must pass to destroyModule, and do so while
    // the table still exists.
    destroyModule(module);

    const Bytes bad = ::module([](PVMAssembler& a) { a.externGlobal("gMissing", a.nativeType("int")); });
    EXPECT_EQ(linkModule(bad.data(), bad.size(), &table, "bad"), nullptr);
}

} // namespace
