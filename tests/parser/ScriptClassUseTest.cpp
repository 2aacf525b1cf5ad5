// Script classes as the rest of the engine uses them: a module loaded by a script context
// declares the classes, an instance is built and configured from a property-book set, and
// native code calls its methods by index, the state's handlers included.
#include "Framework/PropertyBook.h"
#include "parser/PBinding.h"
#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PPoint2.h"
#include "parser/PPoint3.h"
#include "parser/PPropertyReader.h"
#include "parser/PScript.h"
#include "parser/PString.h"
#include "parser/PUserStructType.h"
#include "parser/PVMFramePool.h"
#include "parser/PVMStackPool.h"
#include "parser/PXForm3.h"
#include "parser/PropertyBookInterface.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PropertyBookWriter.h"
#include "ModuleSamples.h"
#include "ScriptContextSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using testsupport::PropertyBookWriter;

namespace {

// The native base of the sample's classes.
class Body final : public PVariable {
public:
    ParserType* getScriptType() const override;
};
class TypeBody final : public TypePBinding<Body> {
public:
    using TypePBinding::TypePBinding;
};
TypeBody gTypeBody{"Body", &gTypePVariable, {}, 8};
ParserType* Body::getScriptType() const
{
    return &gTypeBody;
}

// Indices of the sample's members (see modulesample::scriptClasses).
constexpr int kHp = 8192, kMp = 8448, kOnHit = 8451, kHeal = 8452, kSetState = 8702;

class ScriptClassUse : public scriptcontext::ScriptFiles {
protected:
    void SetUp() override
    {
        ScriptFiles::SetUp();
        write("Classes.pvm", modulesample::scriptClasses("Body"));
        script.table().linkBuiltIns();
        script.table().addType(&gTypeBody);
        ASSERT_NE(script.loadModule("classes"), nullptr) << log();
    }
    void TearDown() override
    {
        script.unloadModules();
        EXPECT_EQ(PVMFramePool::liveFrames(), liveFrames);
        EXPECT_EQ(PVMStackPool::live(), liveStacks);
        ScriptFiles::TearDown();
    }
    int32_t takeTrace()
    {
        int32_t* trace = script.table().find("gTrace")->getValue()->intValue();
        const int32_t codes = *trace;
        *trace = 0;
        return codes;
    }
    static int32_t intMember(const PUserStructVariable& instance, int index)
    {
        PVariable* member = instance.getMember(index);
        return member && member->intValue() ? *member->intValue() : -1;
    }

    PScript script;
    int liveFrames = PVMFramePool::liveFrames();
    int liveStacks = PVMStackPool::live();
};

} // namespace

TEST_F(ScriptClassUse, AnInstanceFromAPropertySetRunsItsMethodsFromNativeCode)
{
    // "Derived" { hp: 5, mp: 7, 9x: 1 (skipped), mana: 3 (no such member) }
    PropertyBookWriter writer;
    PropertyBookWriter::Set& top = writer.addSet("actors");
    PropertyBookWriter::Set& fields = top.addSet("hero");
    top.entries.back().tagged = true;
    top.entries.back().tag = "Derived";
    fields.keepOrder = true;
    for (const auto& [tag, value] : {std::pair{"hp", 5}, {"mp", 7}, {"9x", 1}, {"mana", 3}}) {
        fields.addInt("n", value);
        fields.entries.back().tagged = true;
        fields.entries.back().tag = tag;
    }
    testsupport::Bytes image = writer.build();
    PropertyBookTables tables;
    ASSERT_TRUE(PropertyBook::locateTables(image.data(), uint32_t(image.size()), tables));
    std::unique_ptr<PropertyBook> book(PropertyBook::constructInPlace(image.data(), uint32_t(image.size()), 0, tables));
    ASSERT_NE(book, nullptr);
    book->unlinkDynamic();
    installPropertyBookEntryReader();
    const PropertySet* actors = book->findSet("actors");
    ASSERT_NE(actors, nullptr);
    const PropertyEntry* hero = actors->getEntry(0);
    ASSERT_NE(hero, nullptr);

    alignas(std::max_align_t) unsigned char memory[sizeof(PUserStructVariable)];
    PVariable* built = script.constructFromPropertySet(hero, memory, sizeof memory);
    ASSERT_NE(built, nullptr);
    auto* instance = dynamic_cast<PUserStructVariable*>(built);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->getScriptType()->getName(), "Derived");
    script.applyPropertySet(hero, *instance);
    EXPECT_EQ(intMember(*instance, kHp), 5);
    EXPECT_EQ(intMember(*instance, kMp), 7);
    EXPECT_FALSE(script.context().hasStack());

    // Native calls by index: the override, a method with an argument, a state change with
    // its handlers at both levels (the base is in its initial state A, Derived in none).
    PVMContext& context = script.context();
    takeTrace();
    PVariable::invoke(instance, kOnHit, context);
    EXPECT_EQ(takeTrace(), 2);
    PInt three(3);
    pvInvoke(instance, kHeal, context, 1, &three);
    EXPECT_EQ(intMember(*instance, kHp), 8);
    PString b("b");
    pvInvoke(instance, kSetState, context, 1, &b);
    // Derived: no state to leave, enters B (51); Base: leaves A (12), enters B (21).
    EXPECT_EQ(takeTrace(), 511221);
    EXPECT_FALSE(context.hasStack());
    EXPECT_EQ(context.frameDepth(), 0);

    instance->~PUserStructVariable();
}

namespace {

// class Fields : Body { int i, iFromFloat; float f; string s; Point3 p, pEntry, pTwo, pMixed,
//     pFromInt; Point2 q; Color c; XForm3 m; }
testsupport::PVMAssembler::Module fieldsModule()
{
    using P = testsupport::PVMAssembler;
    P a;
    const auto body = a.nativeType("Body", 8);
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto stringType = a.nativeType("string");
    const auto point3 = a.nativeType("Point3");
    const auto point2 = a.nativeType("Point2");
    const auto color = a.nativeType("Color");
    const auto xform = a.nativeType("XForm3");
    P::ClassDecl fields;
    fields.name = "Fields";
    fields.baseType = fields.nativeBase = body;
    fields.data = {{"i", intType, {}},       {"iFromFloat", intType, {}}, {"f", floatType, {}},
                   {"s", stringType, {}},    {"p", point3, {}},           {"pEntry", point3, {}},
                   {"pTwo", point3, {}},     {"pMixed", point3, {}},      {"pFromInt", point3, {}},
                   {"q", point2, {}},        {"c", color, {}},            {"m", xform, {}}};
    a.classType(fields);
    a.enter(a.frame({})).ret();  // the initialiser
    return a.finish();
}

// A member's value as floats (a string's as its text), for comparing any kind.
std::vector<float> floatsOf(PVariable& member)
{
    if (const auto* v = dynamic_cast<PInt*>(&member))
        return {static_cast<float>(v->value)};
    if (const auto* v = dynamic_cast<PFloat*>(&member))
        return {v->value};
    if (const auto* v = dynamic_cast<PPoint3*>(&member))
        return {v->get().x, v->get().y, v->get().z};
    if (const auto* v = dynamic_cast<PPoint2*>(&member))
        return {v->x.value, v->y.value};
    if (const auto* v = dynamic_cast<PColor*>(&member))
        return {v->get().r, v->get().g, v->get().b, v->get().a};
    if (const auto* v = dynamic_cast<PXForm3*>(&member)) {
        std::vector<float> rows(16);
        std::memcpy(rows.data(), &v->matrix(), sizeof(float) * 16);
        return rows;
    }
    return {};
}

class TemplateMembers : public scriptcontext::ScriptFiles {
protected:
    void SetUp() override
    {
        ScriptFiles::SetUp();
        write("Fields.pvm", fieldsModule());
        script.table().linkBuiltIns();
        script.table().addType(&gTypeBody);
        ASSERT_NE(script.loadModule("fields"), nullptr) << log();
    }
    void TearDown() override
    {
        script.unloadModules();
        pvSetPropertyReader(nullptr);
        ScriptFiles::TearDown();
    }
    PScript script;
};

} // namespace

// Every kind of value a template can hold reaches a script class's data member of its type,
// a point in both the stored forms; entries of a kind the member does not take leave it.
TEST_F(TemplateMembers, EachValueKindReachesADataMemberOfItsType)
{
    std::array<float, 16> frame;
    for (size_t k = 0; k < frame.size(); ++k)
        frame[k] = static_cast<float>(k + 1);
    PropertyBookWriter writer;
    PropertyBookWriter::Set& top = writer.addSet("objects");
    PropertyBookWriter::Set& fields = top.addTemplate("Fields", "thing");
    fields.addInt("i", 7).addFloat("iFromFloat", 2.5f).addFloat("f", 2.5f).addString("s", "door");
    fields.addPoint3("p", 1, 2, 3).addPoint("pEntry", PropertyBookWriter::kPoint, 4, 5, 6, 99);
    fields.addSet("pTwo").addFloat("", 1).addFloat("", 2);
    fields.addSet("pMixed").addFloat("", 1).addInt("", 2).addFloat("", 3);
    fields.addInt("pFromInt", 5).addPoint("q", 4, -1, -2, 99, 99).addColor("c", 0.25f, 0.5f, 0.75f, 0.125f);
    fields.addMatrix("m", frame);
    testsupport::Bytes image = writer.build();
    PropertyBookTables tables;
    ASSERT_TRUE(PropertyBook::locateTables(image.data(), uint32_t(image.size()), tables));
    std::unique_ptr<PropertyBook> book(PropertyBook::constructInPlace(image.data(), uint32_t(image.size()), 0, tables));
    ASSERT_NE(book, nullptr);
    book->unlinkDynamic();
    installPropertyBookEntryReader();
    const PropertySet* objects = book->findSet("objects");
    ASSERT_NE(objects, nullptr);
    const PropertyEntry* thing = objects->getEntry(0);
    ASSERT_NE(thing, nullptr);

    alignas(std::max_align_t) unsigned char memory[sizeof(PUserStructVariable)];
    auto* instance = dynamic_cast<PUserStructVariable*>(script.constructFromPropertySet(thing, memory, sizeof memory));
    ASSERT_NE(instance, nullptr);
    script.applyPropertySet(thing, *instance);

    const std::vector<float> frameFloats(frame.begin(), frame.end());
    const struct {
        const char* member;
        std::vector<float> expected;
    } cases[] = {
        {"i", {7}},
        {"iFromFloat", {0}},
        {"f", {2.5f}},
        {"p", {1, 2, 3}},  // a nested set of three floats
        {"pEntry", {4, 5, 6}},  // a point-table entry
        {"pTwo", {0, 0, 0}},
        {"pMixed", {0, 0, 0}},
        {"pFromInt", {0, 0, 0}},
        {"q", {-1, -2}},
        {"c", {0.25f, 0.5f, 0.75f, 0.125f}},
        {"m", frameFloats},
    };
    const ParserType* type = instance->getScriptType();
    for (const auto& c : cases) {
        const PMethodDescriptor* method = type->findMethod(c.member);
        ASSERT_NE(method, nullptr) << c.member;
        PVariable* member = instance->getMember(method->index);
        ASSERT_NE(member, nullptr) << c.member;
        EXPECT_EQ(floatsOf(*member), c.expected) << c.member;
    }
    PVariable* text = instance->getMember(type->findMethod("s")->index);
    ASSERT_TRUE(text && text->textValue());
    EXPECT_STREQ(text->textValue()->text(), "door");
    instance->~PUserStructVariable();
}
