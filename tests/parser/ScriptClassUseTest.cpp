// Script classes as the rest of the engine uses them: a module loaded by a script context
// declares the classes, an instance is built and configured from a property-book set, and
// native code calls its methods by index, the state's handlers included.
#include "Framework/PropertyBook.h"
#include "parser/PBinding.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PScript.h"
#include "parser/PString.h"
#include "parser/PUserStructType.h"
#include "parser/PVMFramePool.h"
#include "parser/PVMStackPool.h"
#include "parser/PropertyBookInterface.h"
#include "tests/support/PropertyBookWriter.h"
#include "ModuleSamples.h"
#include "ScriptContextSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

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
